#pragma once

#include "platform/script/script_value.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace lumabar::script {

// An AppleScript error raised by the language itself (not by the player): text and number.
struct ValueFault {
    std::string message;
    int number;
};

template <typename T> using ValueResult = std::expected<T, ValueFault>;

enum class ValueClass { Integer, Real, Number, Text, Boolean, List };

std::string_view class_name(ValueClass c);

// `as`: integers from reals round to nearest, halves to even, as AppleScript does.
ValueResult<Value> coerce(const Value& v, ValueClass to);

ValueResult<bool> truth(const Value& v);
ValueResult<double> real_of(const Value& v);

// Text & anything is text; a list & anything is a longer list; anything else & x is a list.
// Bounded like every list (see value_limits.hpp).
ValueResult<Value> concatenate(const Value& left, const Value& right);

enum class Arithmetic { Add, Subtract, Multiply, Divide };

// `/` always gives a real; the others keep integers while both operands are integers.
ValueResult<Value> arithmetic(Arithmetic op, const Value& left, const Value& right);
ValueResult<Value> negate(const Value& v);

// `=` and `is`: numbers by value, text ignoring case, other classes never equal each other.
bool equal(const Value& a, const Value& b);

} // namespace lumabar::script
