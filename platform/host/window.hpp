#pragma once

#include "base/error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lumabar::host {

enum class ScreenPosition { TopRight, Center };

// A rectangle in the window's own coordinates, in pixels.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;

    bool operator==(const Rect&) const = default;
};

// A point on the screen, in pixels.
struct Point {
    int x = 0, y = 0;

    bool operator==(const Point&) const = default;
};

// Where a window's top-right corner stands: pixels in from the top-right corner of the work
// area of its monitor. The top-right place is {0, 0}.
struct Offset {
    int right = 0, top = 0;

    bool operator==(const Offset&) const = default;
};

// One host window with its page. Everything runs on the main thread.
class Window {
  public:
    virtual ~Window() = default;
    virtual std::string_view label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_focus() = 0;
    // Lets clicks fall through to whatever lies below the window, or stops doing so.
    virtual void set_ignore_cursor_events(bool ignore) = 0;
    // Where the window takes clicks while it does not let them through: the rectangle, or the
    // whole window (none); clicks elsewhere reach what lies below.
    virtual void set_input_region(std::optional<Rect> region) = 0;
    virtual void start_dragging() = 0;
    // Moves the window within the work area of the monitor it stands on.
    virtual void move_to(ScreenPosition position) = 0;
    // The monitor the window stands on, by its connector and geometry: "DP-1@0,0,1920x1080";
    // empty where it cannot be told.
    virtual std::string monitor_key() = 0;
    // Puts the window's top-right corner at the offset, the whole window kept in the work area.
    virtual void place(Offset offset) = 0;
    // Where it stands now.
    virtual Offset placed() = 0;
    // A new size, its top-right corner kept where it stands.
    virtual void resize(int width, int height) = 0;
    // Above ordinary windows, on every workspace, with no taskbar or pager entry.
    virtual void float_on_all_workspaces() = 0;
    // Hands one protocol message (JSON text) to the page's push dispatcher.
    virtual void push(const std::string& message) = 0;
};

} // namespace lumabar::host
