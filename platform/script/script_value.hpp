#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace lumabar::script {

// The player's state constant, as the scripting dictionary names it.
enum class PlayerState { Playing, Paused, Stopped };

struct Value;
using List = std::vector<Value>;

// An AppleScript value: text, integer, real, boolean, the player-state constant or a list.
// Integers stay within AppleScript's range; number() turns anything larger into a real.
struct Value {
    std::variant<std::string, std::int64_t, double, bool, PlayerState, List> data;

    bool operator==(const Value&) const = default;
};

inline constexpr std::int64_t max_integer = 536870911;

Value number(std::int64_t n);
Value number(double r);

// A real as AppleScript writes it: twelve significant digits, at least one after the point,
// exponent form at 10000 and above or 0.0001 and below.
std::string format_real(double r);

// A result as the runner prints it: lists flattened and joined with ", ", text bare.
std::string print_value(const Value& v);

// A value as AppleScript writes it in a message: text quoted, lists in braces.
std::string source_text(const Value& v);

} // namespace lumabar::script
