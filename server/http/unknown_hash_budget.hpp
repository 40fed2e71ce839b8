#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumabar::server {

// One budget for the whole service for requests that name install hashes nobody registered:
// a minute's worth at once, then a steady trickle. Installs that exist never take from it.
// While it is spent, a client that named an unknown hash in the last ten minutes is refused
// outright, even for a hash that exists: otherwise a guesser's lucky guesses would still be
// answered, and a budget for the misses alone would stop nothing. Installs that exist do not
// miss, so they are not slowed.
class UnknownHashBudget {
  public:
    using Clock = std::function<std::int64_t()>; // milliseconds, any epoch
    using Log = std::function<void(const std::string&)>;

    UnknownHashBudget(int per_minute, Clock clock, Log log);

    // False while the budget is spent and this client missed lately: refuse before looking.
    bool admits(const std::string& client);
    // The client named an unknown hash; false when that is over the budget: refuse.
    bool take_miss(const std::string& client);

    static constexpr std::int64_t remembered_ms = 10 * 60'000;

  private:
    void refill(std::int64_t now);

    double capacity_;
    Clock clock_;
    Log log_;
    std::mutex mutex_;
    double tokens_;
    std::int64_t at_;
    // Set when a miss finds the budget empty, cleared once it is full again: one log line for
    // each time guessing spends it, however long that goes on.
    bool spent_ = false;
    std::unordered_map<std::string, std::int64_t> last_miss_;
    std::size_t prune_at_;
};

} // namespace lumabar::server
