#include "platform/host/utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumabar {
namespace {

TEST(Utf8Text, Validity) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"ABC123", true},
        {"\xC3\xA9\xE3\x80\x80\xF0\x9F\x8E\xB5", true}, // 2-, 3- and 4-byte forms
        {"\xF4\x8F\xBF\xBF", true},                     // U+10FFFF
        {"\xFF", false},
        {"\x80", false},             // continuation without a lead
        {"\xE3\x80", false},         // cut short
        {"\xC0\x80", false},         // overlong NUL
        {"\xE0\x80\xAF", false},     // overlong "/"
        {"\xED\xA0\x80", false},     // surrogate U+D800
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"A\xC3(", false},           // lead followed by a non-continuation
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"\xE3\x80\x80\xC2\x85\xC2\xA0\xE2\x80\xA8 ABC 123 \xE2\x80\x80\n", "ABC 123"},
        {"ABC123\n", "ABC123"},
        {"\xE2\x80\x8B", "\xE2\x80\x8B"}, // U+200B ZERO WIDTH SPACE is not white space
        {"\xC3\xA9 ", "\xC3\xA9"},        // a multi-byte last character survives
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

} // namespace
} // namespace lumabar
