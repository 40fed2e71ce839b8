/*
 * Parses version strings, prints them and orders them. parse cuts the text from the right, first
 * the build part, then the pre-release, until three dotted numbers remain. compare relies on what
 * parse enforces: numeric pre-release identifiers carry no leading zeros, so they can be ordered
 * as text without overflow.
 */
#include "semver.hpp"

#include <algorithm>
#include <charconv>

namespace lumabar::semver {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Converts one of the three core numbers. "0" passes and "01" does not; `whole` is the full
// version, used only in the error.
Result<std::uint64_t> number(std::string_view s, std::string_view whole) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0'))
        return fail("not a semantic version: " + std::string(whole));
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A numeral beyond 64 bits passes the digit test but fails here with a range error, so it is
    // refused rather than wrapped.
    if (ec != std::errc{} || end != s.data() + s.size())
        return fail("not a semantic version: " + std::string(whole));
    return value;
}

// Empty parts are kept: "a..b" gives three parts and an empty string gives one. The callers depend
// on this to refuse "1.2.3-" and "1.2.3-rc..1". The parts are views into the input.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

// Numbers are compared by value, so "2" ranks below "11", and any number ranks below an identifier
// with a letter or hyphen, so "11" ranks below "rc".
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_num = is_digits(a), b_num = is_digits(b);
    if (a_num && b_num) {
        // No leading zeros, so the longer numeral is the larger number.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0; // ASCII order
}

} // namespace

std::string Version::text() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    // The first identifier follows a hyphen and later ones a dot, so {"rc", "1"} prints as
    // "-rc.1".
    for (std::size_t i = 0; i < pre_release.size(); ++i)
        out += (i == 0 ? "-" : ".") + pre_release[i];
    if (!build.empty()) out += "+" + build;
    return out;
}

Result<Version> parse(std::string_view text) {
    const auto bad = [&] { return fail("not a semantic version: " + std::string(text)); };
    std::string_view rest = text;
    Version v;
    // The build part must go first because it may contain hyphens: in "1.2.3+a-b" the hyphen
    // starts no pre-release.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        const std::string_view build = rest.substr(plus + 1);
        for (auto part : split(build, '.'))
            if (!is_identifier(part)) return bad();
        v.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    // Only the first hyphen separates; later ones belong to the identifiers, as in "1.2.3-x-y".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto part : split(rest.substr(dash + 1), '.')) {
            if (!is_identifier(part)) return bad();
            // The ban on leading zeros covers numeric pre-release identifiers only: "1.2.3-01" is
            // refused, "1.2.3+01" is accepted.
            if (is_digits(part) && part.size() > 1 && part[0] == '0') return bad();
            v.pre_release.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    const auto core = split(rest, '.');
    if (core.size() != 3) return bad();
    auto major = number(core[0], text);
    auto minor = number(core[1], text);
    auto patch = number(core[2], text);
    if (!major || !minor || !patch) return bad();
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A pre-release ranks below its release.
    if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
    if (a.pre_release.empty()) return std::strong_ordering::greater;
    if (b.pre_release.empty()) return std::strong_ordering::less;
    const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    // When the shared identifiers are equal, the longer list ranks higher: 1.0.0-rc comes before
    // 1.0.0-rc.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

} // namespace lumabar::semver
