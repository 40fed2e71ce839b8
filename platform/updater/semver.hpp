#pragma once

#include "base/error.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumabar::semver {

// A semantic version (semver.org 2.0.0). Build metadata is kept for printing only: it takes no
// part in precedence.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release; // dot-separated identifiers, in order
    std::string build;

    std::string text() const;
};

// Strict: "1.2.3", "1.2.3-rc.1", "1.2.3+build.5"; no leading "v", no blanks, no leading zeros.
Result<Version> parse(std::string_view text);

// Precedence as semver.org orders it; versions that differ only in build metadata are
// equivalent.
std::strong_ordering compare(const Version& a, const Version& b);

inline bool operator<(const Version& a, const Version& b) {
    return compare(a, b) < 0;
}
inline bool operator>(const Version& a, const Version& b) {
    return compare(a, b) > 0;
}

} // namespace lumabar::semver
