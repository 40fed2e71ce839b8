#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumabar::server {

// A token bucket per client: a period's worth of requests at once, then a steady trickle.
// Install hashes are the only thing that identifies an install, so guessing them must stay slow.
class RateLimiter {
  public:
    using Clock = std::function<std::int64_t()>; // milliseconds, any epoch

    static constexpr std::int64_t minute = 60'000;
    static constexpr std::int64_t day = 24 * 60 * minute;

    RateLimiter(int per_period, std::int64_t period_ms, Clock clock);

    bool allow(const std::string& client);

  private:
    struct Bucket {
        double tokens;
        std::int64_t at;
    };
    double filled(const Bucket& bucket, std::int64_t now) const;

    double capacity_;
    double period_ms_;
    Clock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    std::size_t prune_at_;
};

} // namespace lumabar::server
