#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace lumabar::gtk {

// System-wide key grabs on X11.
class Shortcuts {
  public:
    // `on_press` hears the key event's X11 time.
    using Press = std::function<void(std::uint32_t time)>;
    Result<void> add(std::string_view accelerator, Press on_press);
    void remove(std::string_view accelerator);

  private:
    struct Binding {
        std::string keystroke;
        Press on_press;
    };
    std::map<std::string, std::unique_ptr<Binding>, std::less<>> bindings_;
    bool ready_ = false;
};

} // namespace lumabar::gtk
