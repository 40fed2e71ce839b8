#pragma once

#include "platform/mpris/session_bus.hpp"
#include "platform/script/media_player.hpp"

#include <gio/gio.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumabar::mpris {

// The player as an MPRIS service on the session bus (org.mpris.MediaPlayer2.<name in lower
// case>), asked asynchronously. Calls never start a player that is not running.
class MprisPlayer final : public script::MediaPlayer {
  public:
    explicit MprisPlayer(std::shared_ptr<SessionBus> bus = SessionBus::shared());

    // One Properties.GetAll round trip, shared by every read of the same player that arrives
    // while it is on its way (the bubble's and the widget's polls often come together).
    void read(const std::string& application, ReadDone done) override;
    void perform(const std::string& application, const script::PlayerAction& action,
                 ActDone done) override;

    // Which bus name an application's calls reach; by default its own. Opening a track always
    // reaches the application named, since only it knows its own track URIs.
    using Route = std::function<std::optional<std::string>(const std::string& application)>;
    void route(Route route) { route_ = std::move(route); }

  private:
    using Reply = std::function<void(std::expected<GVariant*, script::PlayerFault>)>;
    void call(const std::string& application, const char* interface, const char* method,
              GVariant* parameters, const GVariantType* reply_type, Reply done, bool routed = true);

    Route route_;
    std::shared_ptr<SessionBus> bus_;
    // Reads waiting for the round trip under way, by application; shared with its callback.
    std::shared_ptr<std::map<std::string, std::vector<ReadDone>>> reading_ =
        std::make_shared<std::map<std::string, std::vector<ReadDone>>>();
};

} // namespace lumabar::mpris
