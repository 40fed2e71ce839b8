#pragma once

#include "platform/script/script_fault.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace lumabar::script {

enum class TokenKind { Word, Number, String, Symbol, LineBreak, End };

// Words keep their spelling in `text` and a lower-case `key` (terms ignore case); strings hold
// their decoded content; symbols their characters.
struct Token {
    TokenKind kind;
    std::string text;
    std::string key;
    SourceRange range;
};

// Splits a script into tokens, ending with one End token.
std::expected<std::vector<Token>, SyntaxFault> tokenize(std::string_view script);

} // namespace lumabar::script
