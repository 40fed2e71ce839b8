/*
 * Builds numeric values and turns values into text in two forms. The printed form flattens nested
 * lists and leaves text bare, while the source form keeps the braces and quotes text with escapes.
 * Both format single values through one helper, and reals through one routine that keeps at most
 * 12 significant digits.
 */
#include "platform/script/script_value.hpp"

#include <cstdio>
#include <cstdlib>

namespace lumabar::script {
namespace {

std::string state_name(PlayerState s) {
    switch (s) {
    case PlayerState::Playing:
        return "playing";
    case PlayerState::Paused:
        return "paused";
    case PlayerState::Stopped:
        return "stopped";
    }
    return "stopped";
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ", ";
        out += parts[i];
    }
    return out;
}

// Text of a value that is not a list; `quoted` selects the message form for text.
std::string atom_text(const Value& v, bool quoted) {
    if (const auto* s = std::get_if<std::string>(&v.data)) {
        if (!quoted) return *s;
        std::string out = "\"";
        for (char c : *s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) return std::to_string(*i);
    if (const auto* r = std::get_if<double>(&v.data)) return format_real(*r);
    if (const auto* b = std::get_if<bool>(&v.data)) return *b ? "true" : "false";
    // Throws for a list, so callers deal with lists first.
    return state_name(std::get<PlayerState>(v.data));
}

// `{1, {2, 3}}` yields 1, 2, 3; an empty list adds nothing, not even a blank part.
void flatten(const Value& v, std::vector<std::string>& out) {
    if (const auto* items = std::get_if<List>(&v.data)) {
        for (const auto& item : *items)
            flatten(item, out);
        return;
    }
    out.push_back(atom_text(v, false));
}

} // namespace

Value number(std::int64_t n) {
    if (n > max_integer || n < -max_integer) return Value{static_cast<double>(n)};
    return Value{n};
}

Value number(double r) {
    return Value{r};
}

std::string format_real(double r) {
    // Covers -0.0 as well, which would otherwise keep its sign.
    if (r == 0) return "0.0";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.11e", r);
    std::string s(buf);
    const bool negative = s.front() == '-';
    if (negative) s.erase(0, 1);
    const auto e = s.find('e');
    const int exponent = std::atoi(s.c_str() + e + 1);
    // Leaves out the point: 1234.5 arrives as 1.23450000000e+03, giving digits 12345 and exponent
    // 3, and comes out below as 1234.5.
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    // Decided on the exponent after rounding. 12345 becomes 1.2345E+4; 0.0001 becomes 1.0E-4, yet
    // 0.00012 stays plain.
    const bool scientific = exponent >= 4 || exponent <= -5 || (exponent == -4 && digits == "1");
    if (scientific) {
        out += digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0");
        out += exponent < 0 ? "E-" : "E+";
        return out + std::to_string(std::abs(exponent));
    }
    if (exponent < 0) return out + "0." + std::string(-exponent - 1, '0') + digits;
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // Too few digits to reach the point: 1200 has digits 12 and a whole part of 4 places, so two
    // zeros go in before `.0`.
    if (digits.size() <= whole)
        return out + digits + std::string(whole - digits.size(), '0') + ".0";
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string print_value(const Value& v) {
    std::vector<std::string> parts;
    flatten(v, parts);
    return join(parts);
}

std::string source_text(const Value& v) {
    const auto* items = std::get_if<List>(&v.data);
    if (!items) return atom_text(v, true);
    std::vector<std::string> parts;
    for (const auto& item : *items)
        parts.push_back(source_text(item));
    return "{" + join(parts) + "}";
}

} // namespace lumabar::script
