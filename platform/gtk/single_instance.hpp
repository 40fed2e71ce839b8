#pragma once

#include "base/error.hpp"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace lumabar::gtk {

// One instance per user session: the first to own the application's name on the session bus
// runs; a later start tells it so and ends. The name is never handed over while held: a
// relaunched instance waits until the one that started it has ended.
class SingleInstance {
  public:
    // The environment variable by which a relaunched instance knows to take over.
    static constexpr const char* take_over_variable = "LUMABAR_TAKE_OVER";

    // What a later start asks of the running instance.
    enum class Ask { Show, Toggle };
    struct Answers {
        std::function<void()> show; // a plain second start
        // `--toggle`: expand or collapse the widget. With the activation token the desktop
        // handed that start, as GTK applications pass it on; empty when it got none.
        std::function<void(const std::string& activation)> toggle;
    };

    // Owns the name, or, when another instance owns it, asks that one for `ask` and gives
    // nothing back. Without a session bus every start runs.
    static Result<std::unique_ptr<SingleInstance>> claim(const std::string& id, bool take_over,
                                                         Ask ask, Answers answers);
    // Only asks: true when a running instance was told, false when none runs (and nothing is
    // claimed).
    static Result<bool> tell_running(const std::string& id, Ask ask);
    ~SingleInstance();

    // Waits until no connection of the session bus owns `id`, at most `limit`; whether it is free.
    static bool wait_until_free(const std::string& id, std::chrono::milliseconds limit);

    // The session bus the instance is known on; null without one.
    GDBusConnection* bus() const { return g_application_get_dbus_connection(application_); }
    // Whether some client of the session bus owns the name; false when it cannot be asked.
    bool name_has_owner(const char* name) const;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

  private:
    SingleInstance(GApplication* application, Answers answers);
    GApplication* application_;
    Answers answers_;
    std::string activation_; // the token the start being answered handed over
};

} // namespace lumabar::gtk
