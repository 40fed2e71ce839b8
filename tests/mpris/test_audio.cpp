/*
 * Builds a complete WAV file in memory and writes it out in one go: the tone and its tags are
 * packed into chunks, each prefixed with its own byte count, and the count for the whole file is
 * taken last.
 */
#include "tests/mpris/test_audio.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace lumabar::mpris::testing {
namespace {

// Low byte first whatever the host's order: 8000 goes out as 40 1F 00 00.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

std::string chunk(const std::string& id, std::string body) {
    std::string out = id;
    put32(out, static_cast<std::uint32_t>(body.size()));
    // The pad byte keeps the next chunk on an even offset but is not counted in the size written
    // above: "Beta" with its terminator records 5 and occupies 6 bytes.
    if (body.size() % 2) body += '\0';
    return out + body;
}

} // namespace

void write_tone_wav(const std::string& path, const std::string& title, const std::string& artist,
                    int seconds) {
    constexpr std::uint32_t rate = 8000;
    std::string format;
    put16(format, 1); // PCM
    put16(format, 1); // mono
    put32(format, rate);
    // Bytes per second: 8000 samples of 2 bytes each, 16000.
    put32(format, rate * 2);
    put16(format, 2);
    put16(format, 16);

    std::string samples;
    for (std::uint32_t i = 0; i < rate * static_cast<std::uint32_t>(seconds); ++i)
        put16(samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(
                           1000 * std::sin(2 * std::numbers::pi * 440 * i / rate))));

    const std::string info = "INFO" + chunk("INAM", title + '\0') + chunk("IART", artist + '\0');
    const std::string body =
        "WAVE" + chunk("fmt ", format) + chunk("LIST", info) + chunk("data", samples);
    std::ofstream file(path, std::ios::binary);
    std::string riff = "RIFF";
    put32(riff, static_cast<std::uint32_t>(body.size()));
    file << riff << body;
    if (!file) throw std::runtime_error("cannot write " + path);
}

} // namespace lumabar::mpris::testing
