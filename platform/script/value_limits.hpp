#pragma once

#include "platform/script/value_ops.hpp"

#include <cstddef>

namespace lumabar::script {

// Values live in the host's own process, and copying, printing and freeing one recurse once per
// level of lists in it. So a value that would grow past 16 MiB fails ("Out of memory.") and one
// nested deeper than `max_nesting` fails ("Stack overflow.") instead of taking the process down.
// The parser holds expressions to the same depth.
inline constexpr std::size_t max_nesting = 200;

// Roughly the bytes a value takes.
std::size_t footprint(const Value& v);

// Fails when a value of `bytes` would be too large to make.
ValueResult<void> may_make(std::size_t bytes);

// Builds a list an item at a time, refusing the item that would break those bounds before
// copying it.
class ListBuilder {
  public:
    ValueResult<void> add(const Value& item);
    ValueResult<void> add(Value&& item);
    Value finish() &&;

  private:
    ValueResult<void> admit(const Value& item);

    List items_;
    std::size_t footprint_ = 0;
};

// What one run may spend on making values, copies included: 32 MiB ("Out of memory." past
// it). Each value is bounded, but a long script could copy a large one over and over while it
// holds the host's main loop, or keep a copy in every variable.
class WorkAllowance {
  public:
    ValueResult<void> spend(const Value& made);

  private:
    std::size_t spent_ = 0;
};

} // namespace lumabar::script
