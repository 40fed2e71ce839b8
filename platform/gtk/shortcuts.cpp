#include "shortcuts.hpp"

#include "platform/host/accelerator.hpp"

#include <keybinder.h>

namespace lumabar::gtk {

Result<void> Shortcuts::add(std::string_view accelerator, Press on_press) {
    if (!ready_) {
        keybinder_init();
        ready_ = true;
    }
    if (!keybinder_supported()) return fail("global shortcuts need an X11 display");
    auto keystroke = host::to_global_shortcut(accelerator);
    if (!keystroke) return std::unexpected(keystroke.error());
    auto binding = std::make_unique<Binding>(Binding{*keystroke, std::move(on_press)});
    const bool bound = keybinder_bind(
        binding->keystroke.c_str(),
        +[](const char*, void* data) {
            static_cast<Binding*>(data)->on_press(keybinder_get_current_event_time());
        },
        binding.get());
    if (!bound) return fail("the shortcut " + std::string(accelerator) + " is taken");
    bindings_.emplace(std::string(accelerator), std::move(binding));
    return {};
}

void Shortcuts::remove(std::string_view accelerator) {
    auto found = bindings_.find(accelerator);
    if (found == bindings_.end()) return;
    keybinder_unbind_all(found->second->keystroke.c_str());
    bindings_.erase(found);
}

} // namespace lumabar::gtk
