#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace lumabar::mpris {

// One private connection to the session bus, opened on first use and kept; opened again when
// it has closed. Never starts a bus: with no address and no $XDG_RUNTIME_DIR/bus there is none.
class SessionBus {
  public:
    // Receives the connection (borrowed), or nullptr when no bus can be reached.
    using Ready = std::function<void(GDBusConnection*)>;

    SessionBus();
    // The one every runner shares unless given its own; use it from the main thread only.
    static std::shared_ptr<SessionBus> shared();
    void connect(Ready ready);

  private:
    struct State;
    static void on_opened(GObject* source, GAsyncResult* result, gpointer state);
    std::shared_ptr<State> state_;
};

// One method call as players are asked: never starting a service that is not running, and
// given up after the MPRIS time limit. `reply` gets the answer (borrowed), or null on failure,
// on the main loop.
void call_method(GDBusConnection* connection, const char* destination, const char* path,
                 const char* interface, const char* method, GVariant* parameters,
                 const GVariantType* reply_type, std::function<void(GVariant*)> reply);

} // namespace lumabar::mpris
