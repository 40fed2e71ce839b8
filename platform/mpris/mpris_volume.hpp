#pragma once

#include "platform/mpris/session_bus.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumabar::mpris {

// The volume after `steps` steps of 5 % (negative: quieter), on whole percents: never below 0,
// and raised no higher than 1; a volume above 1 is stepped down from where it is.
double stepped_volume(double volume, int steps);

// Steps the MPRIS player's Volume. Nothing changes for a player that cannot be controlled, has
// no Volume or refuses to have it written; `done` then gets nothing, else the new volume.
void step_volume(const std::shared_ptr<SessionBus>& bus, const std::string& bus_name, int steps,
                 std::function<void(std::optional<double>)> done);

// Steps one after another: a wheel turned fast asks again before the player has answered, and
// each step must start from the volume the last one set. Steps asked while one is under way are
// added up and made together after it; each asker gets the volume its step ended at.
class VolumeSteps {
  public:
    explicit VolumeSteps(std::shared_ptr<SessionBus> bus = SessionBus::shared());
    void step(const std::string& bus_name, int steps,
              std::function<void(std::optional<double>)> done);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace lumabar::mpris
