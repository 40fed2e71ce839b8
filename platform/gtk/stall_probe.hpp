#pragma once

#include <glib.h>

#include <cstdint>
#include <string>

namespace lumabar::gtk {

// Measures how long the main loop goes without running: a 10 ms tick at the highest priority
// that notes how late it comes. The longest lateness so far and the number of stalls over
// 50 ms are written to a file each second ("max_ms count"), for benchmarks. Started only when
// $LUMABAR_STALL_PROBE names the file.
class StallProbe {
  public:
    static constexpr const char* variable = "LUMABAR_STALL_PROBE";
    explicit StallProbe(std::string file);
    ~StallProbe();
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

  private:
    static gboolean tick(gpointer self);
    void write() const;

    std::string file_;
    guint source_ = 0;
    std::int64_t expected_us_ = 0;
    std::int64_t written_us_ = 0;
    std::int64_t longest_us_ = 0;
    int stalls_ = 0;
};

} // namespace lumabar::gtk
