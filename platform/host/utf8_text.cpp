#include "platform/host/utf8_text.hpp"

#include <cstddef>

namespace lumabar {
namespace {

struct Decoded {
    char32_t code;
    std::size_t size; // 0 when the bytes are not valid UTF-8
};

constexpr Decoded invalid{0, 0};

// Decodes the character at the start of a non-empty text.
Decoded decode(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1};
    std::size_t size;
    char32_t code;
    char32_t smallest;
    if ((lead & 0xE0) == 0xC0) {
        size = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
        return invalid;
    }
    if (text.size() < size) return invalid;
    for (std::size_t i = 1; i < size; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return invalid;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid;
    return {code, size};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const Decoded d = decode(text);
        if (d.size == 0) return false;
        text.remove_prefix(d.size);
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const Decoded d = decode(text);
        if (d.size == 0 || !is_white_space(d.code)) break;
        text.remove_prefix(d.size);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const Decoded d = decode(text.substr(start));
        if (d.size == 0 || !is_white_space(d.code)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

} // namespace lumabar
