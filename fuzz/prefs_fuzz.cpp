// "prefs.conf" as found on disk, whatever it holds; then written back.
#include "platform/bridge/prefs.hpp"
#include "scratch_folder.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;

// In memory where the system has such a folder: every input is written and flushed once.
std::filesystem::path prefs_file() {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    return lumabar::fuzz::scratch_folder(base) / "prefs.conf";
}

json stored(const std::filesystem::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return json::parse(text.str(), nullptr, false);
}

// Whether the store cut the file short for its depth; then only its preferences are kept.
bool cut(const lumabar::bridge::PrefsStore& store) {
    for (const auto& warning : store.warnings())
        if (warning.find(" nests deeper than ") != std::string::npos) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumabar::bridge;
    static const auto file = prefs_file();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PrefsStore store(file);
    store.load_text(text);
    // What was read is what a page is told, and what is stored reads back the same.
    (void)prefs_json(store.prefs()).dump();
    if (!store.set("scrollVolume", store.prefs().scroll_volume)) return 0;

    // The file written is the one found, every key it does not know included, with the
    // preferences as read over it. JSON itself cannot hold some numbers it reads (1e999): the
    // expectation goes through the same round trip.
    json expected = json::object();
    if (!cut(store)) {
        const json found = json::parse(text, nullptr, false);
        if (found.is_object()) expected = found;
    }
    const json known = prefs_json(store.prefs());
    for (const auto& [key, value] : known.items())
        expected[key] = value;
    json places = json::object();
    for (const auto& [monitor, offset] : store.prefs().places)
        places[monitor] = {{"right", offset.right}, {"top", offset.top}};
    expected["places"] = places;
    const json written = stored(file);
    if (written != json::parse(expected.dump())) __builtin_trap();

    // Read again and written again, the same.
    PrefsStore again(file);
    again.load();
    if (!(again.prefs() == store.prefs())) __builtin_trap();
    if (!again.set("scrollVolume", again.prefs().scroll_volume)) __builtin_trap();
    if (stored(file) != written) __builtin_trap();
    return 0;
}
