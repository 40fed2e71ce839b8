/*
 * Splits the script into tokens in one pass over its bytes, stopping at the first fault. Scanning
 * works in byte offsets, and a table built beforehand turns them into the character ranges stored
 * in tokens and faults. Spaces and tabs only separate tokens, but line breaks become tokens of
 * their own.
 */
#include "platform/script/script_lexer.hpp"

namespace lumabar::script {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool word_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool word_part(char c) {
    return word_start(c) || is_digit(c);
}

// Folds ASCII letters only and leaves other bytes alone, independent of the locale.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Takes several bytes in UTF-8, so it is matched as a prefix and not in the single-character
// symbol set.
constexpr std::string_view not_equal_sign = "\u2260";

class Lexer {
  public:
    explicit Lexer(std::string_view s) : src_(s), chars_(s.size() + 1, 0) {
        // Messages count characters, not bytes: map every byte offset to a character offset.
        std::size_t n = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            chars_[i] = n;
            // Bytes of the form 10xxxxxx continue a character and are not counted. For "é=", three
            // bytes long, the table becomes 0, 1, 1, 2; the extra last entry lets a range end at
            // the end of the text.
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
        }
        chars_[s.size()] = n;
    }

    std::expected<std::vector<Token>, SyntaxFault> run() {
        std::vector<Token> out;
        std::size_t i = 0;
        while (i < src_.size()) {
            const char c = src_[i];
            const std::size_t start = i;
            if (c == ' ' || c == '\t') {
                ++i;
            } else if (c == '\n' || c == '\r') {
                // A carriage return followed by a line feed counts as one break, and every break
                // gets the text "\n".
                i += (c == '\r' && i + 1 < src_.size() && src_[i + 1] == '\n') ? 2 : 1;
                out.push_back(make(TokenKind::LineBreak, start, i, std::string(1, '\n')));
            } else if (word_start(c)) {
                while (i < src_.size() && word_part(src_[i]))
                    ++i;
                auto t =
                    make(TokenKind::Word, start, i, std::string(src_.substr(start, i - start)));
                t.key = lowered(t.text);
                out.push_back(std::move(t));
            } else if (is_digit(c)) {
                // A sign is not part of the number: "-5" gives a symbol and then a number.
                i = number_end(i);
                out.push_back(
                    make(TokenKind::Number, start, i, std::string(src_.substr(start, i - start))));
            } else if (c == '"') {
                auto text = string_body(i);
                if (!text) return std::unexpected(text.error());
                out.push_back(make(TokenKind::String, start, i, std::move(*text)));
            } else if (std::string_view("{}(),&/*+-=").find(c) != std::string_view::npos) {
                ++i;
                out.push_back(make(TokenKind::Symbol, start, i, std::string(1, c)));
            } else if (src_.substr(i).starts_with(not_equal_sign)) {
                i += not_equal_sign.size();
                out.push_back(make(TokenKind::Symbol, start, i, std::string(not_equal_sign)));
            } else {
                // One byte further is enough even for a multi-byte character, since its
                // continuation bytes already map to the next character number.
                return std::unexpected(
                    SyntaxFault{"Expected expression but found unknown token.", range(i, i + 1)});
            }
        }
        // The list always closes with an empty End token, placed just past the last character.
        out.push_back(make(TokenKind::End, src_.size(), src_.size(), ""));
        return out;
    }

  private:
    SourceRange range(std::size_t from, std::size_t to) const { return {chars_[from], chars_[to]}; }

    Token make(TokenKind kind, std::size_t from, std::size_t to, std::string text) const {
        return Token{kind, std::move(text), {}, range(from, to)};
    }

    // Expects `i` to be on a digit. A point or an exponent is taken only if digits follow:
    // "1.5e+3" is one number, but "2e" ends after the 2 and leaves "e" to become a word.
    std::size_t number_end(std::size_t i) const {
        auto digits = [&](std::size_t j) {
            while (j < src_.size() && is_digit(src_[j]))
                ++j;
            return j;
        };
        i = digits(i);
        if (i + 1 < src_.size() && src_[i] == '.' && is_digit(src_[i + 1])) i = digits(i + 1);
        if (i < src_.size() && (src_[i] == 'e' || src_[i] == 'E')) {
            // Looks ahead with `j`, so that `i` stays before the "e" when no exponent digits turn
            // up.
            std::size_t j = i + 1;
            if (j < src_.size() && (src_[j] == '+' || src_[j] == '-')) ++j;
            if (j < src_.size() && is_digit(src_[j])) i = digits(j);
        }
        return i;
    }

    // Reads a quoted string starting at the quote; leaves `i` after the closing quote.
    std::expected<std::string, SyntaxFault> string_body(std::size_t& i) const {
        std::string text;
        for (std::size_t j = i + 1; j < src_.size(); ++j) {
            char c = src_[j];
            if (c == '"') {
                // Written only on success; an unterminated string leaves the caller's offset
                // unchanged.
                i = j + 1;
                return text;
            }
            if (c == '\\' && j + 1 < src_.size()) {
                // Skips the backslash and takes the next character literally unless it is n, t or
                // r. An escaped quote therefore doesn't end the string.
                c = src_[++j];
                if (c == 'n') c = '\n';
                if (c == 't') c = '\t';
                if (c == 'r') c = '\r';
            }
            text += c;
        }
        return std::unexpected(SyntaxFault{"Expected \u201C\"\u201D but found end of script.",
                                           range(src_.size(), src_.size())});
    }

    std::string_view src_;
    std::vector<std::size_t> chars_;
};

} // namespace

// Tokens own copies of their text, so they stay valid after the script's buffer is gone.
std::expected<std::vector<Token>, SyntaxFault> tokenize(std::string_view script) {
    return Lexer(script).run();
}

} // namespace lumabar::script
