#include "stall_probe.hpp"

#include "platform/host/file_io.hpp"

#include <algorithm>

namespace lumabar::gtk {
namespace {

constexpr std::int64_t period_us = 10'000;
constexpr std::int64_t stall_us = 50'000;

} // namespace

StallProbe::StallProbe(std::string file) : file_(std::move(file)) {
    expected_us_ = g_get_monotonic_time() + period_us;
    written_us_ = g_get_monotonic_time();
    source_ = g_timeout_add_full(G_PRIORITY_HIGH, period_us / 1000, tick, this, nullptr);
    write();
}

StallProbe::~StallProbe() {
    if (source_) g_source_remove(source_);
    write();
}

gboolean StallProbe::tick(gpointer data) {
    auto* self = static_cast<StallProbe*>(data);
    const std::int64_t now = g_get_monotonic_time();
    const std::int64_t late = std::max<std::int64_t>(0, now - self->expected_us_);
    self->longest_us_ = std::max(self->longest_us_, late);
    if (late > stall_us) ++self->stalls_;
    self->expected_us_ = now + period_us;
    if (now - self->written_us_ >= 1'000'000) {
        self->written_us_ = now;
        self->write();
    }
    return G_SOURCE_CONTINUE;
}

void StallProbe::write() const {
    // A figure for a benchmark; a failed write loses one second's figure and nothing else.
    (void)replace_file(file_, std::to_string(static_cast<double>(longest_us_) / 1000) + " " +
                                  std::to_string(stalls_) + "\n");
}

} // namespace lumabar::gtk
