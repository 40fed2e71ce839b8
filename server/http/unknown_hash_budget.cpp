/*
 * Keeps one token bucket for misses from all clients, plus the time of each client's last miss. A
 * caller asks admits before the lookup and reports a failed lookup through take_miss, and both
 * refill the bucket first under the same mutex. Once a miss finds less than one token, recent
 * missers stay refused until the bucket is completely full.
 */
#include "unknown_hash_budget.hpp"

#include <algorithm>

namespace lumabar::server {
namespace {

constexpr std::size_t prune_above = 4096;

} // namespace

UnknownHashBudget::UnknownHashBudget(int per_minute, Clock clock, Log log)
    : capacity_(per_minute), clock_(std::move(clock)), log_(std::move(log)), tokens_(per_minute),
      at_(clock_()), prune_at_(prune_above) {}

void UnknownHashBudget::refill(std::int64_t now) {
    // The clock is read before the lock, so now can lie behind at_; such a call adds nothing and
    // must not move at_ back. With a capacity of 30, 2000 ms add one token.
    const auto elapsed = static_cast<double>(std::max<std::int64_t>(0, now - at_));
    tokens_ = std::min(capacity_, tokens_ + elapsed * capacity_ / 60'000.0);
    at_ = std::max(at_, now);
    if (tokens_ >= capacity_) spent_ = false;
}

bool UnknownHashBudget::admits(const std::string& client) {
    const std::int64_t now = clock_();
    const std::lock_guard lock(mutex_);
    refill(now);
    if (!spent_) return true;
    const auto missed = last_miss_.find(client);
    return missed == last_miss_.end() || now - missed->second >= remembered_ms;
}

bool UnknownHashBudget::take_miss(const std::string& client) {
    const std::int64_t now = clock_();
    const std::lock_guard lock(mutex_);
    refill(now);
    if (last_miss_.size() > prune_at_) {
        std::erase_if(last_miss_,
                      [&](const auto& entry) { return now - entry.second >= remembered_ms; });
        // Doubling what survived keeps the full scan rare: 5000 fresh entries put the next one
        // above 10000.
        prune_at_ = std::max(prune_above, 2 * last_miss_.size());
    }
    last_miss_[client] = now;
    const bool within = !spent_ && tokens_ >= 1.0;
    // Misses keep draining it while it is spent, so that it fills again only once they stop.
    tokens_ = std::max(0.0, tokens_ - 1.0);
    if (within) return true;
    if (!spent_) {
        spent_ = true;
        // Runs with mutex_ held, so the log function must not call back into this object.
        log_("the budget for unknown install hashes (" +
             std::to_string(static_cast<long long>(capacity_)) +
             " a minute for the whole service) is spent: clients that named one lately are "
             "refused until it fills again");
    }
    return false;
}

} // namespace lumabar::server
