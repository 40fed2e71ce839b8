#pragma once

#include "platform/scripting/media_player.hpp"
#include "platform/scripting/session_bus.hpp"

#include <gio/gio.h>

#include <memory>

namespace lumabar::scripting {

// The player as an MPRIS service on the session bus (org.mpris.MediaPlayer2.<name in lower
// case>), asked asynchronously. Calls never start a player that is not running.
class MprisPlayer final : public MediaPlayer {
  public:
    explicit MprisPlayer(std::shared_ptr<SessionBus> bus = SessionBus::shared());

    // One Properties.GetAll round trip.
    void read(const std::string& application, ReadDone done) override;
    void perform(const std::string& application, const PlayerAction& action, ActDone done) override;

  private:
    using Reply = std::function<void(std::expected<GVariant*, PlayerFault>)>;
    void call(const std::string& application, const char* interface, const char* method,
              GVariant* parameters, const GVariantType* reply_type, Reply done);

    std::shared_ptr<SessionBus> bus_;
};

} // namespace lumabar::scripting
