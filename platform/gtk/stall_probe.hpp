#pragma once

#include <glib.h>

#include <cstdint>
#include <string>

namespace lumabar::gtk {

// Measures how long the main loop goes without running: a 10 ms tick at the highest priority
// that notes how late it comes. Each tick late by 10 ms or more is added to a file once a
// second as a line "MONOTONIC_SECONDS LATE_MS", so that a benchmark can tell a stall during a
// fault from one at start. Started only when $LUMABAR_STALL_PROBE names the file.
class StallProbe {
  public:
    static constexpr const char* variable = "LUMABAR_STALL_PROBE";
    explicit StallProbe(std::string file);
    ~StallProbe();
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

  private:
    static gboolean tick(gpointer self);
    void flush();

    std::string file_;
    guint source_ = 0;
    std::int64_t expected_us_ = 0;
    std::int64_t written_us_ = 0;
    std::string pending_;
};

} // namespace lumabar::gtk
