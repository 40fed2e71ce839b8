#pragma once

#include <string_view>

namespace lumabar {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Removes characters with the Unicode White_Space property from both ends of valid UTF-8.
std::string_view trim_white_space(std::string_view text);

} // namespace lumabar
