#pragma once

#include <string>

namespace lumabar::mpris::testing {

// Writes a mono 8 kHz 16-bit WAV of a quiet tone, with its title and artist in a LIST/INFO
// chunk (which players read as the track's metadata).
void write_tone_wav(const std::string& path, const std::string& title, const std::string& artist,
                    int seconds);

} // namespace lumabar::mpris::testing
