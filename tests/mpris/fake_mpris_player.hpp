#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumabar::mpris::testing {

struct FakeTrack {
    std::string id;
    bool id_is_path = true; // Spotify has sent its track id as a plain string too
    std::string title;
    std::vector<std::string> artists;
    std::string art_url;
    std::int64_t length_us = 0;

    bool operator==(const FakeTrack&) const = default;
};

// What the fake reports; empty optionals are properties it leaves out.
struct FakeMprisState {
    std::optional<FakeTrack> track;
    std::string status = "Playing";
    std::optional<std::string> loop_status = "None";
    std::optional<bool> shuffle = false;
    bool shuffle_read_only = false;
    std::optional<std::int64_t> position_us = 42'000'000;
    std::optional<double> volume = 1.0;
    bool volume_read_only = false;
    bool can_control = true;
    std::string identity = "Spotify";
};

struct ReceivedCall {
    std::string sender;
    std::string member;    // "GetAll", "Set", "PlayPause", ...
    std::string arguments; // the body as GVariant text, with types
};

// A small MPRIS service with Spotify's quirks, on its own connection to the session bus
// ($DBUS_SESSION_BUS_ADDRESS), owning org.mpris.MediaPlayer2.<application>. It serves from
// the thread-default main loop, so the test must run that loop while it waits.
class FakeMprisPlayer {
  public:
    explicit FakeMprisPlayer(const std::string& application = "spotify");
    ~FakeMprisPlayer();
    FakeMprisPlayer(const FakeMprisPlayer&) = delete;
    FakeMprisPlayer& operator=(const FakeMprisPlayer&) = delete;

    FakeMprisState state;

    // Every method call it received, property calls included, oldest first.
    std::vector<ReceivedCall> calls() const;
    void clear_calls();
    // Gives up the bus name: the player is then not running; and takes it again.
    void quit();
    void come_back();

    // Tells the bus what changed since `before`, as players do: one PropertiesChanged with the
    // changed properties, and Seeked for a position that moved on its own. Method calls that
    // change the state announce themselves while `signals` is on.
    void announce(const FakeMprisState& before);
    // One PropertiesChanged with exactly these properties (a{sv}, consumed when floating) and
    // these invalidated names.
    void emit_properties_changed(GVariant* changed,
                                 const std::vector<std::string>& invalidated = {});
    bool signals = true;

    // Asks the player a question of its own (Get of CanControl, which the program's watchers
    // never ask) on the shared session-bus connection they use, and runs the main loop until the
    // answer is in and nothing more is ready. Messages between two connections keep their
    // order, so by then everything the player sent that connection before, signals and answers,
    // has been handled, and every question it asked before has reached the player. False when
    // no answer came.
    bool caught_up();

    // While set, method calls reach the player and are recorded but never answered, as by a
    // player that hangs: the caller's own time limit ends them.
    std::atomic<bool> withholding = false;

  private:
    static GDBusMessage* record(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                gpointer self);
    static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* method, GVariant* parameters,
                            GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* property, GError** error, gpointer self);
    static gboolean set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GVariant* value, GError** error,
                                 gpointer self);
    GVariant* metadata() const;
    void request_name();

    std::string bus_name_;
    GDBusConnection* connection_ = nullptr;
    guint filter_ = 0;
    guint registration_ = 0;
    guint root_registration_ = 0;
    mutable std::mutex calls_mutex_; // the filter runs on the bus worker thread
    std::vector<ReceivedCall> calls_;
};

} // namespace lumabar::mpris::testing
