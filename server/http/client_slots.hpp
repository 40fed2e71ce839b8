#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace lumabar::server {

// How many connections (or, behind a proxy, requests) each client holds open, up to a cap: a
// request thread waits on each, so one client must not hold them all.
class ClientSlots {
  public:
    explicit ClientSlots(int per_client) : per_client_(per_client) {}

    // Held while open; given back when it ends.
    class Slot {
      public:
        Slot(ClientSlots& owner, std::string client) : owner_(&owner), client_(std::move(client)) {}
        Slot(Slot&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), client_(std::move(other.client_)) {}
        Slot& operator=(Slot&&) = delete;
        ~Slot();

      private:
        ClientSlots* owner_;
        std::string client_;
    };

    // None when the client holds its cap already.
    std::optional<Slot> take(const std::string& client);

  private:
    int per_client_;
    std::mutex mutex_;
    std::unordered_map<std::string, int> open_;
};

} // namespace lumabar::server
