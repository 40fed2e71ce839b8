#include "rate_limiter.hpp"

#include <algorithm>

namespace lumabar::server {
namespace {

// Past this many clients, buckets that have filled up again are dropped: they hold nothing
// that a fresh bucket would not.
constexpr std::size_t prune_above = 4096;

} // namespace

RateLimiter::RateLimiter(int per_period, std::int64_t period_ms, Clock clock)
    : capacity_(per_period), period_ms_(static_cast<double>(period_ms)), clock_(std::move(clock)),
      prune_at_(prune_above) {}

double RateLimiter::filled(const Bucket& bucket, std::int64_t now) const {
    // Multiplied before divided: a whole period's worth comes out whole.
    const auto elapsed = static_cast<double>(std::max<std::int64_t>(0, now - bucket.at));
    return std::min(capacity_, bucket.tokens + elapsed * capacity_ / period_ms_);
}

bool RateLimiter::allow(const std::string& client) {
    const std::int64_t now = clock_();
    const std::lock_guard lock(mutex_);
    // Pruned again only once the table has doubled: many busy clients must not make every
    // request walk the whole table under the lock.
    if (buckets_.size() > prune_at_) {
        std::erase_if(buckets_,
                      [&](const auto& entry) { return filled(entry.second, now) >= capacity_; });
        prune_at_ = std::max(prune_above, 2 * buckets_.size());
    }
    Bucket& bucket = buckets_.try_emplace(client, Bucket{capacity_, now}).first->second;
    bucket.tokens = filled(bucket, now);
    bucket.at = now;
    if (bucket.tokens < 1.0) return false;
    bucket.tokens -= 1.0;
    return true;
}

} // namespace lumabar::server
