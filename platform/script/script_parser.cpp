/*
 * Turns script text into a tree by recursive descent, left to right and without backtracking. The
 * statement loop strips the `tell` wrapper and hands the body to a chain of methods, one per
 * precedence level, loosest first: or, and, not, equality, as, &, + and -, * and /, minus sign,
 * primary. The levels share one cursor, and the first fault travels back up as a return value and
 * ends the parse. Two limits guard the stack: one on the parser's own recursion, one on the depth
 * of the tree it builds.
 */
#include "platform/script/script_parser.hpp"

#include "platform/script/script_lexer.hpp"
#include "platform/script/value_limits.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace lumabar::script {
namespace {

// Terms of the language and of the player's dictionary; none of them names a variable.
constexpr std::array reserved{
    "tell",      "application", "to",     "set",      "of",        "as",       "not",
    "is",        "and",         "or",     "true",     "false",     "current",  "track",
    "artist",    "artwork",     "url",    "id",       "name",      "duration", "repeating",
    "shuffling", "player",      "state",  "position", "playpause", "play",     "next",
    "previous",  "integer",     "real",   "number",   "text",      "string",   "boolean",
    "list",      "playing",     "paused", "stopped",  "the",       "end",      "get",
    "return",    "if",          "then",   "else",     "repeat",    "try",      "on",
    "my",        "me",          "it",     "error",    "div",       "mod",      "contains"};

bool is_reserved(std::string_view key) {
    for (std::string_view r : reserved)
        if (r == key) return true;
    return false;
}

std::string quoted(std::string_view s) {
    return "\u201C" + std::string(s) + "\u201D";
}

// Names a token for the "but found" half of a message. A word shows its spelling when reserved and
// is otherwise just "identifier"; a string shows its opening quote mark, not its content.
std::string describe(const Token& t) {
    switch (t.kind) {
    case TokenKind::End:
        return "end of script";
    case TokenKind::LineBreak:
        return "end of line";
    case TokenKind::Number:
        return "number";
    case TokenKind::String:
        return quoted("\"");
    case TokenKind::Symbol:
        return quoted(t.text);
    case TokenKind::Word:
        return is_reserved(t.key) ? quoted(t.text) : "identifier";
    }
    return "end of script";
}

// Evaluating, printing and freeing a tree recurse once per level; deeper scripts are refused
// rather than allowed to exhaust the stack. Values are held to the same depth.
constexpr std::size_t max_depth = max_nesting;

// Compiling and running a script hold the host's main loop, so a longer one is not even read.
constexpr std::size_t max_script_bytes = std::size_t{256} << 10;

// Text without a point or exponent becomes an integer if it fits: `3` is an integer, `3.0` and
// `1e3` are reals. A whole number above max_integer becomes a real, and one beyond the range of
// double, such as `1e999`, gives nullopt.
std::optional<Value> number_literal(const std::string& text) {
    double r = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), r).ec != std::errc{})
        return std::nullopt;
    const bool integral = text.find_first_of(".eE") == std::string::npos;
    if (integral && r <= static_cast<double>(max_integer))
        return number(static_cast<std::int64_t>(r));
    return number(r);
}

template <typename T> using Parsed = std::expected<T, SyntaxFault>;

class Parser {
  public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // Collects statements until End. The first fault discards those already parsed, so the caller
    // gets a whole script or none.
    Parsed<Script> script() {
        Script out;
        while (true) {
            while (peek().kind == TokenKind::LineBreak)
                advance();
            if (peek().kind == TokenKind::End) return out;
            auto statement = tell();
            if (!statement) return std::unexpected(statement.error());
            out.statements.push_back(std::move(*statement));
            // Checked but not consumed: the skip loop above takes the break. Without this test two
            // statements could share a line.
            if (peek().kind != TokenKind::LineBreak && peek().kind != TokenKind::End)
                return expected("end of line");
        }
    }

  private:
    // Clamps to the last token, which tokenize() promises is End, so looking ahead near the end
    // yields End instead of running off the vector. An empty vector would make `size() - 1` wrap.
    const Token& peek(std::size_t ahead = 0) const {
        return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
    }
    // Stays put on End, which keeps `pos_` a valid index. The returned reference points into
    // `tokens_`, so it survives later calls.
    const Token& advance() {
        const Token& t = tokens_[pos_];
        if (t.kind != TokenKind::End) ++pos_;
        last_end_ = t.range.end;
        return t;
    }
    bool word(std::string_view key, std::size_t ahead = 0) const {
        return peek(ahead).kind == TokenKind::Word && peek(ahead).key == key;
    }
    bool symbol(std::string_view s) const {
        return peek().kind == TokenKind::Symbol && peek().text == s;
    }
    // Blames the token at the cursor, so call it before consuming the offending one.
    std::unexpected<SyntaxFault> expected(const std::string& what) const {
        return std::unexpected(
            SyntaxFault{"Expected " + what + " but found " + describe(peek()) + ".", peek().range});
    }
    // Consumes the given words in order, or fails at the first that is missing.
    Parsed<void> words(std::initializer_list<std::string_view> keys) {
        for (auto key : keys) {
            if (!word(key)) return expected(quoted(key));
            advance();
        }
        return {};
    }
    // Wraps a node with its source range and depth. Call it once the node's last token is
    // consumed, because the range closes at `last_end_`. A leaf or an empty list has depth 1; `1 +
    // 2 + 3` has depth 3, as its left operand is already 2 deep.
    Parsed<Expr> make(decltype(Expr::node) node, std::size_t begin) const {
        const auto below = std::visit(
            [](const auto& n) -> std::size_t {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, Binary>)
                    return std::max(n.left->depth, n.right->depth);
                else if constexpr (std::is_same_v<T, Unary> || std::is_same_v<T, Coercion>)
                    return n.operand->depth;
                else if constexpr (std::is_same_v<T, ListOf>) {
                    std::size_t d = 0;
                    for (const auto& item : n.items)
                        d = std::max(d, item.depth);
                    return d;
                } else
                    return 0;
            },
            node);
        // Long chains such as `1 + 1 + 1 ...` are built in a loop, so `nesting_` stays low while
        // the tree deepens; this check is what stops them.
        if (below + 1 > max_depth) return too_deep();
        return Expr{std::move(node), {begin, last_end_}, below + 1};
    }
    std::unexpected<SyntaxFault> too_deep() const {
        return std::unexpected(SyntaxFault{"Stack overflow.", peek().range});
    }
    // Counts the parser's own recursion (brackets, lists, prefix operators) for as long as it
    // lives.
    struct Nesting {
        std::size_t& level;
        explicit Nesting(std::size_t& l) : level(++l) {}
        ~Nesting() { --level; }
    };

    Parsed<Statement> tell() {
        if (auto ok = words({"tell", "application"}); !ok) return std::unexpected(ok.error());
        if (peek().kind != TokenKind::String) return expected("application name");
        Statement out{advance().text, TransportCommand{Transport::Play}, {}};
        if (auto ok = words({"to"}); !ok) return std::unexpected(ok.error());
        // Taken after `to`, so the statement's range covers its body without the `tell` prefix.
        const auto begin = peek().range.begin;
        auto body = statement_body();
        if (!body) return std::unexpected(body.error());
        out.body = std::move(*body);
        out.range = {begin, last_end_};
        return out;
    }

    Parsed<decltype(Statement::body)> statement_body() {
        if (word("set")) return set();
        if (word("playpause")) {
            advance();
            return TransportCommand{Transport::PlayPause};
        }
        // Has to precede plain `play`: otherwise `play track "x"` would become a bare Play and
        // fail at `track`.
        if (word("play") && word("track", 1)) {
            advance();
            advance();
            auto uri = expression();
            if (!uri) return std::unexpected(uri.error());
            return PlayTrack{std::move(*uri)};
        }
        if (word("play")) {
            advance();
            return TransportCommand{Transport::Play};
        }
        for (auto [key, command] : {std::pair{"next", Transport::NextTrack},
                                    std::pair{"previous", Transport::PreviousTrack}}) {
            if (!word(key)) continue;
            advance();
            if (auto ok = words({"track"}); !ok) return std::unexpected(ok.error());
            return TransportCommand{command};
        }
        auto value = expression();
        if (!value) return std::unexpected(value.error());
        return Evaluate{std::move(*value)};
    }

    // Reads the target, then `to`, then the value. Reserved words are refused as variables, so
    // `set name to 1` fails at `name`.
    Parsed<decltype(Statement::body)> set() {
        advance();
        std::optional<PlayerField> field;
        std::optional<Variable> variable;
        if (word("player")) {
            advance();
            if (auto ok = words({"position"}); !ok) return std::unexpected(ok.error());
            field = PlayerField::Position;
        } else if (word("shuffling") || word("repeating")) {
            field = advance().key == "shuffling" ? PlayerField::Shuffling : PlayerField::Repeating;
        } else if (peek().kind == TokenKind::Word && !is_reserved(peek().key)) {
            const auto& t = advance();
            variable = Variable{t.key, t.text};
        } else {
            return expected("variable name or property");
        }
        if (auto ok = words({"to"}); !ok) return std::unexpected(ok.error());
        auto value = expression();
        if (!value) return std::unexpected(value.error());
        if (variable) return SetVariable{std::move(*variable), std::move(*value)};
        // Either `variable` or `field` is filled by now, since the remaining branch above
        // returned, so this dereference is valid.
        return SetProperty{*field, std::move(*value)};
    }

    // Entry for a whole expression: a statement's value, a bracketed part or a list item. Levels
    // are counted on the way down because `((((...` would use up the stack before any node reached
    // make().
    Parsed<Expr> expression() {
        Nesting nested(nesting_);
        if (nesting_ > max_depth) return too_deep();
        return disjunction();
    }

    using Level = Parsed<Expr> (Parser::*)();

    // One left-associative level: operands from `next`, joined by whatever `op` recognises.
    template <typename Match> Parsed<Expr> binary_level(Level next, Match op) {
        // Fixed at the first operand, so each wider node starts there. For `8 - 3 - 2` the loop
        // builds 8 - 3, then wraps it as the left side of (8 - 3) - 2.
        const auto begin = peek().range.begin;
        auto left = (this->*next)();
        if (!left) return left;
        // `op` must consume the operator when it matches and leave the cursor alone when it does
        // not; the first miss ends the loop.
        while (auto which = op()) {
            auto right = (this->*next)();
            if (!right) return right;
            left = make(Binary{*which, std::make_unique<Expr>(std::move(*left)),
                               std::make_unique<Expr>(std::move(*right))},
                        begin);
            if (!left) return left;
        }
        return left;
    }
    // Consumes the next word when the table names it, giving its meaning.
    template <typename T, std::size_t N>
    std::optional<T> take_any(const std::array<std::pair<std::string_view, T>, N>& table) {
        for (auto [key, meaning] : table)
            if (word(key)) {
                advance();
                return meaning;
            }
        return std::nullopt;
    }
    std::optional<BinaryOp> take_word(std::string_view key, BinaryOp op) {
        if (!word(key)) return std::nullopt;
        advance();
        return op;
    }
    std::optional<BinaryOp> take_symbol(std::string_view s, BinaryOp op) {
        if (!symbol(s)) return std::nullopt;
        advance();
        return op;
    }

    // Loosest level: `a or b and c` groups as a or (b and c).
    Parsed<Expr> disjunction() {
        return binary_level(&Parser::conjunction, [&] { return take_word("or", BinaryOp::Or); });
    }
    Parsed<Expr> conjunction() {
        return binary_level(&Parser::negation, [&] { return take_word("and", BinaryOp::And); });
    }
    // A prefix operator whose operand is of its own level (`not not x`, `- -1`).
    Parsed<Expr> prefixed(UnaryOp op, Level same) {
        // This recursion bypasses expression(), so a long run of `not` or `-` needs its own count.
        Nesting nested(nesting_);
        if (nesting_ > max_depth) return too_deep();
        const auto begin = advance().range.begin;
        auto operand = (this->*same)();
        if (!operand) return operand;
        return make(Unary{op, std::make_unique<Expr>(std::move(*operand))}, begin);
    }
    Parsed<Expr> negation() {
        return word("not") ? prefixed(UnaryOp::Not, &Parser::negation) : equality();
    }
    Parsed<Expr> equality() {
        return binary_level(&Parser::coercion, [&]() -> std::optional<BinaryOp> {
            // `a is not b` is one operator, NotEqual, rather than a comparison with `not b`. As
            // `not` binds looser than equality, a negated right operand needs brackets: `a = (not
            // b)`.
            if (word("is")) {
                advance();
                return take_word("not", BinaryOp::NotEqual).value_or(BinaryOp::Equal);
            }
            if (auto op = take_symbol("=", BinaryOp::Equal)) return op;
            return take_symbol("\u2260", BinaryOp::NotEqual);
        });
    }
    // Has its own loop instead of binary_level because the right side is a class name, not an
    // operand. It is looser than `&`, so `1 & 2 as text` coerces the joined result, and `x as text
    // as list` applies text first.
    Parsed<Expr> coercion() {
        const auto begin = peek().range.begin;
        auto operand = concatenation();
        if (!operand) return operand;
        while (word("as")) {
            advance();
            auto to = class_name();
            if (!to) return std::unexpected(to.error());
            operand = make(Coercion{std::make_unique<Expr>(std::move(*operand)), *to}, begin);
            if (!operand) return operand;
        }
        return operand;
    }
    Parsed<ValueClass> class_name() {
        static constexpr std::array<std::pair<std::string_view, ValueClass>, 7> classes{{
            {"integer", ValueClass::Integer},
            {"real", ValueClass::Real},
            {"number", ValueClass::Number},
            {"text", ValueClass::Text},
            {"string", ValueClass::Text},
            {"boolean", ValueClass::Boolean},
            {"list", ValueClass::List},
        }};
        if (auto to = take_any(classes)) return *to;
        return expected("class name");
    }
    Parsed<Expr> concatenation() {
        return binary_level(&Parser::additive, [&] { return take_symbol("&", BinaryOp::Concat); });
    }
    Parsed<Expr> additive() {
        return binary_level(&Parser::multiplicative, [&] {
            if (auto op = take_symbol("+", BinaryOp::Add)) return op;
            return take_symbol("-", BinaryOp::Subtract);
        });
    }
    Parsed<Expr> multiplicative() {
        return binary_level(&Parser::unary, [&] {
            if (auto op = take_symbol("*", BinaryOp::Multiply)) return op;
            return take_symbol("/", BinaryOp::Divide);
        });
    }
    // Binds tighter than the arithmetic operators: `-2 * 3` is (-2) * 3, and in `1 - -1` the
    // second minus lands here.
    Parsed<Expr> unary() {
        return symbol("-") ? prefixed(UnaryOp::Negate, &Parser::unary) : primary();
    }

    // Picks the operand's form from its first token. Words with a meaning here are tried before
    // the reserved check at the end, which refuses the other reserved words; what passes it is a
    // variable.
    Parsed<Expr> primary() {
        const Token& t = peek();
        const auto begin = t.range.begin;
        if (t.kind == TokenKind::Number) {
            const auto value = number_literal(t.text);
            if (!value)
                return std::unexpected(
                    SyntaxFault{"The result of a numeric operation was too large.", t.range});
            advance();
            return make(Literal{*value}, begin);
        }
        if (t.kind == TokenKind::String) return make(Literal{Value{advance().text}}, begin);
        if (symbol("(")) return parenthesised();
        if (symbol("{")) return list();
        if (t.kind != TokenKind::Word) return expected("expression");
        if (auto constant = constant_value(t.key)) {
            advance();
            return make(Literal{*constant}, begin);
        }
        if (auto field = track_field()) {
            if (auto ok = words({"of", "current", "track"}); !ok)
                return std::unexpected(ok.error());
            return make(TrackProperty{*field}, begin);
        }
        if (word("repeating") || word("shuffling")) {
            const bool repeating = advance().key == "repeating";
            return make(PlayerProperty{repeating ? PlayerField::Repeating : PlayerField::Shuffling},
                        begin);
        }
        if (word("player")) {
            advance();
            if (word("state") || word("position")) {
                const bool state = advance().key == "state";
                return make(PlayerProperty{state ? PlayerField::State : PlayerField::Position},
                            begin);
            }
            return expected(quoted("state") + " or " + quoted("position"));
        }
        if (is_reserved(t.key)) return expected("expression");
        const auto& name = advance();
        return make(Variable{name.key, name.text}, begin);
    }

    static std::optional<Value> constant_value(std::string_view key) {
        if (key == "true") return Value{true};
        if (key == "false") return Value{false};
        if (key == "playing") return Value{PlayerState::Playing};
        if (key == "paused") return Value{PlayerState::Paused};
        if (key == "stopped") return Value{PlayerState::Stopped};
        return std::nullopt;
    }

    // Consumes the property name of a track reference (`artwork url` is two words).
    std::optional<TrackField> track_field() {
        static constexpr std::array<std::pair<std::string_view, TrackField>, 4> single{{
            {"artist", TrackField::Artist},
            {"id", TrackField::Id},
            {"name", TrackField::Name},
            {"duration", TrackField::Duration},
        }};
        if (auto field = take_any(single)) return field;
        // Both words are checked before either is consumed, so a lone `artwork` leaves the cursor
        // in place and primary() then refuses it as reserved.
        if (word("artwork") && word("url", 1)) {
            advance();
            advance();
            return TrackField::ArtworkUrl;
        }
        return std::nullopt;
    }

    Parsed<Expr> parenthesised() {
        const auto begin = advance().range.begin;
        auto inner = expression();
        if (!inner) return inner;
        if (!symbol(")")) return expected(quoted(")"));
        advance();
        // Brackets add no node, so they count toward `nesting_` but not the tree's depth; the
        // inner expression's range is widened to take them in.
        inner->range = {begin, last_end_};
        return inner;
    }

    Parsed<Expr> list() {
        const auto begin = advance().range.begin;
        ListOf out;
        // `{}` is an empty list. After a comma an item is required, so `{1,}` fails at `}`.
        if (!symbol("}")) {
            while (true) {
                auto item = expression();
                if (!item) return item;
                out.items.push_back(std::move(*item));
                if (!symbol(",")) break;
                advance();
            }
        }
        // The message names the comma that could follow an item: `{1 2}` is told that “,” was
        // expected but a number found.
        if (!symbol("}")) return expected(quoted(","));
        advance();
        return make(std::move(out), begin);
    }

    // Left unchanged after construction, which keeps references from peek() and advance() valid.
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    // End of the last consumed token, where make() closes a node's range.
    std::size_t last_end_ = 0;
    // Number of live Nesting objects; it tracks the parser's stack use, not tree depth.
    std::size_t nesting_ = 0;
};

} // namespace

std::expected<Script, SyntaxFault> parse_script(std::string_view text) {
    // Tested before tokenizing, so an oversized script costs no further work. The limit is 262144
    // bytes, and a script of exactly that size is still accepted. The fault carries an empty
    // range, as there is no token to point at.
    if (text.size() > max_script_bytes)
        return std::unexpected(SyntaxFault{"Internal table overflow.", {}, -2707});
    auto tokens = tokenize(text);
    if (!tokens) return std::unexpected(tokens.error());
    return Parser(std::move(*tokens)).script();
}

} // namespace lumabar::script
