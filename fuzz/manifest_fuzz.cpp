// An update service's answer: the release manifest and the newer-release check.
#include "platform/updater/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumabar;
    using namespace lumabar::updater;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)read_manifest(body, "linux-x86_64");
    static const auto running = *semver::parse("0.1.3");
    if (auto newer = newer_release(200, body, "linux-x86_64", running); newer && *newer) {
        // What is offered must be newer than what runs.
        if (!((*newer)->version > running)) __builtin_trap();
    }
    return 0;
}
