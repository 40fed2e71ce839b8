#include "fake_host.hpp"

#include <stdexcept>

namespace lumabar::test {

void FakeWindow::show() {
    calls.push_back("show");
    visible_ = true;
}

void FakeWindow::hide() {
    calls.push_back("hide");
    visible_ = false;
}

void FakeWindow::set_ignore_cursor_events(bool ignore) {
    calls.push_back(ignore ? "set_ignore_cursor_events true" : "set_ignore_cursor_events false");
}

void FakeWindow::set_input_region(std::optional<host::Rect> region) {
    if (!region) return calls.push_back("set_input_region whole");
    calls.push_back("set_input_region " + std::to_string(region->x) + " " +
                    std::to_string(region->y) + " " + std::to_string(region->width) + " " +
                    std::to_string(region->height));
}

void FakeWindow::move_to(host::ScreenPosition position) {
    calls.push_back(position == host::ScreenPosition::TopRight ? "move_to TopRight"
                                                               : "move_to Center");
}

void FakeWindow::place(host::Offset at) {
    offset = at;
    calls.push_back("place " + std::to_string(at.right) + " " + std::to_string(at.top));
}

void FakeWindow::resize(int w, int h) {
    width = w;
    height = h;
    calls.push_back("resize " + std::to_string(w) + " " + std::to_string(h));
}

FakeApp::FakeApp(const std::vector<std::string>& labels) {
    for (const auto& label : labels)
        windows_.push_back(std::make_unique<FakeWindow>(label));
}

host::Window* FakeApp::window(std::string_view label) {
    for (auto& window : windows_)
        if (window->label() == label) return window.get();
    return nullptr;
}

std::vector<host::Window*> FakeApp::windows() {
    std::vector<host::Window*> all;
    for (auto& window : windows_)
        all.push_back(window.get());
    return all;
}

Result<void> FakeApp::open_url(std::string_view url) {
    calls.push_back("open_url " + std::string(url));
    return {};
}

void FakeApp::register_shortcut(std::string_view accelerator, std::function<void()> on_press,
                                std::function<void(Result<void>)> done) {
    auto answer = [this, accel = std::string(accelerator), on_press = std::move(on_press),
                   done = std::move(done)]() mutable {
        if (refuse_shortcuts) return done(fail("cannot grab " + accel));
        calls.push_back("register_shortcut " + accel);
        shortcuts.insert_or_assign(accel, std::move(on_press));
        done({});
    };
    if (hold_shortcut_answers)
        held_answers.push_back(std::move(answer));
    else
        answer();
}

void FakeApp::unregister_shortcut(std::string_view accelerator) {
    calls.push_back("unregister_shortcut " + std::string(accelerator));
    if (auto found = shortcuts.find(accelerator); found != shortcuts.end()) shortcuts.erase(found);
}

Result<void> FakeApp::add_toggle_key(std::string_view accelerator) {
    if (!desktop.can_add)
        return fail("this desktop's keyboard settings cannot be changed from here");
    calls.push_back("add_toggle_key " + std::string(accelerator));
    return {};
}

FakeWindow& FakeApp::at(std::string_view label) {
    for (auto& window : windows_)
        if (window->label() == label) return *window;
    throw std::logic_error("no fake window " + std::string(label));
}

void FakeApp::press(std::string_view accelerator) {
    auto found = shortcuts.find(accelerator);
    if (found == shortcuts.end())
        throw std::logic_error("not grabbed: " + std::string(accelerator));
    found->second();
}

} // namespace lumabar::test
