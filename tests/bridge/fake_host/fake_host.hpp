#pragma once

#include "platform/host/app.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumabar::test {

// Thrown where the real App ends the process, so a test sees the exit instead of dying.
struct Exited {
    int code;
};
struct Relaunched {};

// A window that records what was asked of it.
class FakeWindow final : public host::Window {
  public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}

    std::string_view label() const override { return label_; }
    bool visible() const { return visible_; }
    void show() override;
    void hide() override;
    void set_focus() override { calls.push_back("set_focus"); }
    void set_ignore_cursor_events(bool ignore) override;
    void set_input_region(std::optional<host::Rect> region) override;
    void start_dragging() override { calls.push_back("start_dragging"); }
    void move_to(host::ScreenPosition position) override;
    std::string monitor_key() override { return monitor; }
    void place(host::Offset offset) override;
    host::Offset placed() override { return offset; }
    void resize(int w, int h) override;
    int width = 0, height = 0; // the size it was given last
    std::string monitor = "DP-1@0,0,1920x1080";
    host::Offset offset; // where it was placed last
    void float_on_all_workspaces() override { calls.push_back("float_on_all_workspaces"); }
    void push(const std::string& message) override { pushes.push_back(message); }

    std::vector<std::string> calls; // every operation but push, in order
    std::vector<std::string> pushes;

  private:
    std::string label_;
    bool visible_ = false;
};

// An application holding fake windows; exit and relaunch throw instead of ending the process.
class FakeApp final : public host::App {
  public:
    explicit FakeApp(const std::vector<std::string>& labels);

    host::Window* window(std::string_view label) override;
    std::vector<host::Window*> windows();
    void set_accessory_policy() override { calls.push_back("set_accessory_policy"); }
    [[noreturn]] void exit(int code) override { throw Exited{code}; }
    Error relaunch() override {
        if (!relaunch_failure) throw Relaunched{};
        return Error{*relaunch_failure};
    }
    Result<void> open_url(std::string_view url) override;
    void register_shortcut(std::string_view accelerator, std::function<void()> on_press,
                           std::function<void(Result<void>)> done) override;
    // While set, register_shortcut keeps its answer here until the test gives it.
    bool hold_shortcut_answers = false;
    std::vector<std::function<void()>> held_answers;
    void unregister_shortcut(std::string_view accelerator) override;
    host::DesktopKeys desktop_keys() override { return desktop; }
    Result<void> add_toggle_key(std::string_view accelerator) override;
    host::DesktopKeys desktop;

    FakeWindow& at(std::string_view label);
    // What the desktop does when the user presses a grabbed shortcut.
    void press(std::string_view accelerator);

    std::vector<std::string> calls; // exit and relaunch are seen as their exceptions
    std::map<std::string, std::function<void()>, std::less<>> shortcuts;
    bool refuse_shortcuts = false;               // as when another program holds the key
    std::optional<std::string> relaunch_failure; // as when no new instance can be started

  private:
    std::vector<std::unique_ptr<FakeWindow>> windows_;
};

} // namespace lumabar::test
