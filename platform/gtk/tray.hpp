#pragma once

#include "platform/host/app.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace lumabar::gtk {

// The status-notifier tray icon; its menu opens on a left click.
class Tray {
  public:
    using Handler = std::function<void(const host::TrayEvent&)>;
    Tray(std::span<const std::uint8_t> icon_png, const std::vector<host::MenuItem>& items,
         Handler on_event);
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

  private:
    Handler on_event_;
};

} // namespace lumabar::gtk
