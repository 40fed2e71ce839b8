// Semantic versions and RFC 3339 times, as release manifests carry them.
#include "platform/updater/rfc3339.hpp"
#include "platform/updater/semver.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumabar;
    using namespace lumabar::updater;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)is_rfc3339(text);
    const auto half = text.size() / 2;
    auto a = semver::parse(text.substr(0, half));
    auto b = semver::parse(text.substr(half));
    if (a && semver::compare(*a, *a) != std::strong_ordering::equal) __builtin_trap();
    // Either way round the same answer, reversed: less is greater, and equal is equal.
    if (a && b && (semver::compare(*a, *b) < 0) != (semver::compare(*b, *a) > 0)) __builtin_trap();
    if (a && b && (semver::compare(*a, *b) == 0) != (semver::compare(*b, *a) == 0))
        __builtin_trap();
    return 0;
}
