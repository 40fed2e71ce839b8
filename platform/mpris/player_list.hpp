#pragma once

#include "platform/host/player_choice.hpp"
#include "platform/mpris/session_bus.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace lumabar::mpris {

// The MPRIS players on the bus now, once each however many instances run, by Identity (a
// player that gives none, or does not answer in time, by the last element of its name); none
// when no bus is there. Asks each player once. `done` runs on the main loop.
void list_players(const std::shared_ptr<SessionBus>& bus,
                  std::function<void(std::vector<host::PlayerEntry>)> done);

} // namespace lumabar::mpris
