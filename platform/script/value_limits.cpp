#include "platform/script/value_limits.hpp"

#include <algorithm>

namespace lumabar::script {
namespace {

constexpr std::size_t max_footprint = std::size_t{16} << 20;
constexpr std::size_t max_work = std::size_t{32} << 20;

// Roughly the bytes a value takes, and the levels of lists in it (none for an atom).
struct Extent {
    std::size_t footprint = 0;
    std::size_t nesting = 0;
};

Extent extent(const Value& v) {
    constexpr std::size_t atom = 16;
    if (const auto* s = std::get_if<std::string>(&v.data)) return {atom + s->size(), 0};
    const auto* items = std::get_if<List>(&v.data);
    if (!items) return {atom, 0};
    Extent sum{atom, 1};
    for (const auto& item : *items) {
        const auto e = extent(item);
        sum.footprint += e.footprint;
        sum.nesting = std::max(sum.nesting, e.nesting + 1);
    }
    return sum;
}

std::unexpected<ValueFault> out_of_memory() {
    return std::unexpected(ValueFault{"Out of memory.", -108});
}

} // namespace

std::size_t footprint(const Value& v) {
    return extent(v).footprint;
}

ValueResult<void> may_make(std::size_t bytes) {
    if (bytes > max_footprint) return out_of_memory();
    return {};
}

ValueResult<void> ListBuilder::admit(const Value& item) {
    const auto e = extent(item);
    if (e.nesting + 1 > max_nesting) return std::unexpected(ValueFault{"Stack overflow.", -2706});
    footprint_ += e.footprint;
    return may_make(footprint_);
}

ValueResult<void> ListBuilder::add(const Value& item) {
    auto ok = admit(item);
    if (ok) items_.push_back(item);
    return ok;
}

ValueResult<void> ListBuilder::add(Value&& item) {
    auto ok = admit(item);
    if (ok) items_.push_back(std::move(item));
    return ok;
}

Value ListBuilder::finish() && {
    return Value{std::move(items_)};
}

ValueResult<void> WorkAllowance::spend(const Value& made) {
    spent_ += footprint(made);
    if (spent_ > max_work) return out_of_memory();
    return {};
}

} // namespace lumabar::script
