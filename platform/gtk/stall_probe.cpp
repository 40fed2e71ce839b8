#include "stall_probe.hpp"

#include "platform/host/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace lumabar::gtk {
namespace {

constexpr std::int64_t period_us = 10'000;
constexpr std::int64_t noted_us = 10'000;

} // namespace

StallProbe::StallProbe(std::string file) : file_(std::move(file)) {
    expected_us_ = g_get_monotonic_time() + period_us;
    written_us_ = g_get_monotonic_time();
    source_ = g_timeout_add_full(G_PRIORITY_HIGH, period_us / 1000, tick, this, nullptr);
    flush(); // the file is there from the start, empty while nothing was late
}

StallProbe::~StallProbe() {
    if (source_) g_source_remove(source_);
    flush();
}

gboolean StallProbe::tick(gpointer data) {
    auto* self = static_cast<StallProbe*>(data);
    const std::int64_t now = g_get_monotonic_time();
    const std::int64_t late = now - self->expected_us_;
    if (late >= noted_us) {
        char line[64];
        std::snprintf(line, sizeof line, "%.3f %.1f\n", static_cast<double>(now) / 1e6,
                      static_cast<double>(late) / 1000);
        self->pending_ += line;
    }
    self->expected_us_ = now + period_us;
    if (now - self->written_us_ >= 1'000'000) {
        self->written_us_ = now;
        self->flush();
    }
    return G_SOURCE_CONTINUE;
}

void StallProbe::flush() {
    // Figures for a benchmark: a failed write loses them and nothing else. Never synced to the
    // disk, which can wait for other files' data and make the very stall it measures.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)write_all(fd, pending_, file_);
    ::close(fd);
    pending_.clear();
}

} // namespace lumabar::gtk
