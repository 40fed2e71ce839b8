#pragma once

#include "base/error.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace lumabar::gtk {

// System-wide key grabs on X11.
class Shortcuts {
  public:
    Result<void> add(std::string_view accelerator, std::function<void()> on_press);
    void remove(std::string_view accelerator);

  private:
    struct Binding {
        std::string keystroke;
        std::function<void()> on_press;
    };
    std::map<std::string, std::unique_ptr<Binding>, std::less<>> bindings_;
    bool ready_ = false;
};

} // namespace lumabar::gtk
