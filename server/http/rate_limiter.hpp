#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumabar::server {

// A token bucket per client address: a minute's worth of requests at once, then a steady
// trickle. Install hashes are the only thing that identifies an install, so guessing them must
// stay slow.
class RateLimiter {
  public:
    using Clock = std::function<std::int64_t()>; // milliseconds, any epoch

    RateLimiter(int per_minute, Clock clock);

    bool allow(const std::string& address);

  private:
    struct Bucket {
        double tokens;
        std::int64_t at;
    };
    double filled(const Bucket& bucket, std::int64_t now) const;

    double capacity_;
    double per_ms_;
    Clock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    std::size_t prune_at_;
};

} // namespace lumabar::server
