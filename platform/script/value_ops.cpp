#include "platform/script/value_ops.hpp"

#include "platform/script/value_limits.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <span>

namespace lumabar::script {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string text_of(const Value& v) {
    const auto* items = std::get_if<List>(&v.data);
    if (!items) return print_value(v);
    // A list becomes text with AppleScript's default (empty) delimiters.
    std::string out;
    for (const auto& item : *items)
        out += text_of(item);
    return out;
}

// Numeric text as AppleScript reads it: optional sign, digits, fraction and exponent.
std::optional<Value> parse_number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::size_t i = 0;
    auto digits = [&] {
        const auto start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    auto mantissa = digits();
    bool integral = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
        integral = false;
    }
    if (mantissa == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        if (digits() == 0) return std::nullopt;
        integral = false;
    }
    if (i != text.size()) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    double r = 0;
    std::from_chars(text.data(), text.data() + text.size(), r);
    if (integral && std::fabs(r) <= static_cast<double>(max_integer))
        return number(static_cast<std::int64_t>(r));
    return number(r);
}

std::unexpected<ValueFault> cannot_make(const Value& v, ValueClass to) {
    return std::unexpected(ValueFault{
        "Can't make " + source_text(v) + " into type " + std::string(class_name(to)) + ".", -1700});
}

ValueResult<Value> finite(double r) {
    if (!std::isfinite(r))
        return std::unexpected(
            ValueFault{"The result of a numeric operation was too large.", -2702});
    return number(r);
}

} // namespace

std::string_view class_name(ValueClass c) {
    switch (c) {
    case ValueClass::Integer:
        return "integer";
    case ValueClass::Real:
        return "real";
    case ValueClass::Number:
        return "number";
    case ValueClass::Text:
        return "text";
    case ValueClass::Boolean:
        return "boolean";
    case ValueClass::List:
        return "list";
    }
    return "text";
}

ValueResult<Value> coerce(const Value& v, ValueClass to) {
    if (to == ValueClass::List) return std::holds_alternative<List>(v.data) ? v : Value{List{v}};
    if (to == ValueClass::Text) return Value{text_of(v)};
    if (const auto* items = std::get_if<List>(&v.data)) {
        if (items->size() == 1) return coerce(items->front(), to);
        return cannot_make(v, to);
    }
    if (const auto* s = std::get_if<std::string>(&v.data)) {
        if (to == ValueClass::Boolean) {
            if (same_text(*s, "true")) return Value{true};
            if (same_text(*s, "false")) return Value{false};
            return cannot_make(v, to);
        }
        const auto parsed = parse_number(*s);
        if (!parsed) return cannot_make(v, to);
        const auto converted = coerce(*parsed, to);
        if (!converted) return cannot_make(v, to);
        return converted;
    }
    if (const auto* b = std::get_if<bool>(&v.data)) {
        if (to == ValueClass::Boolean) return v;
        if (to == ValueClass::Integer) return Value{std::int64_t{*b ? 1 : 0}};
        return cannot_make(v, to);
    }
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) {
        if (to == ValueClass::Real) return Value{static_cast<double>(*i)};
        if (to == ValueClass::Boolean) {
            if (*i == 0 || *i == 1) return Value{*i == 1};
            return cannot_make(v, to);
        }
        return v;
    }
    if (const auto* r = std::get_if<double>(&v.data)) {
        if (to == ValueClass::Real || to == ValueClass::Number) return v;
        if (to == ValueClass::Integer) {
            // The default floating-point rounding mode rounds halves to even.
            const double rounded = std::nearbyint(*r);
            if (std::fabs(rounded) > static_cast<double>(max_integer)) return cannot_make(v, to);
            return Value{static_cast<std::int64_t>(rounded)};
        }
        return cannot_make(v, to);
    }
    return cannot_make(v, to);
}

ValueResult<bool> truth(const Value& v) {
    const auto b = coerce(v, ValueClass::Boolean);
    if (!b) return std::unexpected(b.error());
    return std::get<bool>(b->data);
}

ValueResult<double> real_of(const Value& v) {
    const auto r = coerce(v, ValueClass::Real);
    if (!r) return std::unexpected(r.error());
    return std::get<double>(r->data);
}

ValueResult<Value> concatenate(const Value& left, const Value& right) {
    if (const auto* s = std::get_if<std::string>(&left.data)) {
        if (auto ok = may_make(footprint(left) + footprint(right)); !ok)
            return std::unexpected(ok.error());
        return Value{*s + text_of(right)};
    }
    ListBuilder out;
    for (const Value* side : {&left, &right}) {
        const auto* items = std::get_if<List>(&side->data);
        const auto joined = items ? std::span<const Value>(*items) : std::span(side, 1);
        for (const auto& item : joined)
            if (auto ok = out.add(item); !ok) return std::unexpected(ok.error());
    }
    return std::move(out).finish();
}

ValueResult<Value> arithmetic(Arithmetic op, const Value& left, const Value& right) {
    const auto a = coerce(left, ValueClass::Number);
    if (!a) return a;
    const auto b = coerce(right, ValueClass::Number);
    if (!b) return b;
    const auto* ia = std::get_if<std::int64_t>(&a->data);
    const auto* ib = std::get_if<std::int64_t>(&b->data);
    if (op != Arithmetic::Divide && ia && ib) {
        // Both within ±2^29, so no 64-bit result overflows.
        if (op == Arithmetic::Add) return number(*ia + *ib);
        if (op == Arithmetic::Subtract) return number(*ia - *ib);
        return number(*ia * *ib);
    }
    const double x = ia ? static_cast<double>(*ia) : std::get<double>(a->data);
    const double y = ib ? static_cast<double>(*ib) : std::get<double>(b->data);
    switch (op) {
    case Arithmetic::Add:
        return finite(x + y);
    case Arithmetic::Subtract:
        return finite(x - y);
    case Arithmetic::Multiply:
        return finite(x * y);
    case Arithmetic::Divide:
        if (y == 0)
            return std::unexpected(
                ValueFault{"Can't divide " + format_real(x) + " by zero.", -2701});
        return finite(x / y);
    }
    return finite(x);
}

ValueResult<Value> negate(const Value& v) {
    return arithmetic(Arithmetic::Subtract, Value{std::int64_t{0}}, v);
}

bool equal(const Value& a, const Value& b) {
    const auto numeric = [](const Value& v) -> std::optional<double> {
        if (const auto* i = std::get_if<std::int64_t>(&v.data)) return static_cast<double>(*i);
        if (const auto* r = std::get_if<double>(&v.data)) return *r;
        return std::nullopt;
    };
    if (const auto x = numeric(a)) {
        const auto y = numeric(b);
        return y && *x == *y;
    }
    if (const auto* s = std::get_if<std::string>(&a.data)) {
        const auto* t = std::get_if<std::string>(&b.data);
        return t && same_text(*s, *t);
    }
    if (const auto* items = std::get_if<List>(&a.data)) {
        const auto* others = std::get_if<List>(&b.data);
        if (!others || others->size() != items->size()) return false;
        for (std::size_t i = 0; i < items->size(); ++i)
            if (!equal((*items)[i], (*others)[i])) return false;
        return true;
    }
    return a == b;
}

} // namespace lumabar::script
