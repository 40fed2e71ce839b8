// "prefs.conf" as found on disk, whatever it holds; then written back.
#include "platform/bridge/prefs.hpp"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

// In memory where the system has such a folder: every input is written and flushed once.
std::filesystem::path prefs_file() {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string name = (base / "lumabar-fuzz-XXXXXX").string();
    if (!mkdtemp(name.data())) abort();
    return std::filesystem::path(name) / "prefs.conf";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumabar::bridge;
    static const auto file = prefs_file();
    PrefsStore store(file);
    store.load_text(std::string_view(reinterpret_cast<const char*>(data), size));
    // What was read is what a page is told, and what is stored reads back the same.
    (void)prefs_json(store.prefs()).dump();
    if (!store.set("scrollVolume", store.prefs().scroll_volume)) return 0;
    PrefsStore again(file);
    again.load();
    if (!(again.prefs() == store.prefs())) __builtin_trap();
    return 0;
}
