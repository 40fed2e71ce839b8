#pragma once

#include "app_config.hpp"
#include "file_store.hpp"
#include "platform/host/app.hpp"
#include "platform/host/now_playing.hpp"
#include "platform/host/player_choice.hpp"
#include "prefs.hpp"
#include "request.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace lumabar::bridge {

// Finds the runner for a program name: an in-process stand-in, or real processes.
using RunnerLookup = std::function<host::CommandRunner&(std::string_view program)>;

// The event the page sends to ask the host's updater for a check.
inline constexpr std::string_view update_check_event = "updater:check";
// The event the host sends the pages when a start with `--toggle` asks to expand or collapse.
inline constexpr std::string_view toggle_event = "updateState:Toggle";

// The host side of the page protocol: checks every request, then serves it.
class Bridge final : public host::MessageHandler {
  public:
    // `player`, when given, is watched for the pages that ask; it must outlive the bridge.
    Bridge(host::App& app, const AppConfig& config, std::string data_folder, RunnerLookup runners,
           std::function<void()> on_update_check, host::NowPlayingFeed* player = nullptr);

    ~Bridge() override;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    Result<std::string> handle(host::Window& sender, std::string_view message) override;
    void handle(host::Window& sender, std::string_view message, Reply reply) override;

    // An event from the host itself, delivered as a page's event.emit would be.
    void announce(const std::string& event, const json& payload);

    // The preferences from "prefs.conf"; each bad value set aside was named on standard error,
    // one line each, as the bridge was made.
    const Prefs& prefs() const { return prefs_.prefs(); }
    // Called after each stored change, for what the host itself does with them.
    void on_prefs_change(std::function<void(const Prefs&)> changed);

    // Steps the followed player's volume by 5 % a step; answers the new volume, or nothing when
    // the player allows no change.
    using VolumeStepper =
        std::function<void(int steps, std::function<void(std::optional<double>)>)>;
    void on_volume_step(VolumeStepper stepper) { volume_ = std::move(stepper); }

    // Lists the players on the bus for the page to choose from.
    using PlayerLister = std::function<void(std::function<void(std::vector<host::PlayerEntry>)>)>;
    void on_player_list(PlayerLister lister) { list_players_ = std::move(lister); }

  private:
    using Handler = Result<json> (Bridge::*)(host::Window&, const Request&);
    static const std::map<std::string, Handler, std::less<>>& handlers();
    Result<std::string> serve(host::Window& sender, const Request& request);

    Result<json> window_label(host::Window&, const Request&);
    Result<json> window_show(host::Window&, const Request&);
    Result<json> window_hide(host::Window&, const Request&);
    Result<json> window_set_focus(host::Window&, const Request&);
    Result<json> window_ignore_cursor(host::Window&, const Request&);
    Result<json> window_input_region(host::Window&, const Request&);
    Result<json> window_start_dragging(host::Window&, const Request&);
    Result<json> move_window(host::Window&, const Request&);
    Result<json> reset_place(host::Window&, const Request&);
    Result<json> window_begin_move(host::Window&, const Request&);
    Result<json> window_move_by(host::Window&, const Request&);
    Result<json> window_end_move(host::Window&, const Request&);
    host::Offset stored_place(host::Window& window);
    Result<json> event_emit(host::Window&, const Request&);
    Result<json> event_listen(host::Window&, const Request&);
    Result<json> event_unlisten(host::Window&, const Request&);
    Result<json> read_text_file(host::Window&, const Request&);
    Result<json> write_text_file(host::Window&, const Request&);
    Result<json> command_spawn(host::Window&, const Request&);
    Result<json> shortcut_is_registered(host::Window&, const Request&);
    Result<json> shortcut_register(host::Window&, const Request&);
    void shortcut_register_later(host::Window&, const Request&, Reply reply);
    Result<json> shortcut_unregister_all(host::Window&, const Request&);
    Result<json> shortcut_desktop(host::Window&, const Request&);
    Result<json> shortcut_add_to_desktop(host::Window&, const Request&);
    Result<json> process_exit(host::Window&, const Request&);
    Result<json> process_relaunch(host::Window&, const Request&);
    Result<json> shell_open(host::Window&, const Request&);
    Result<json> app_name(host::Window&, const Request&);
    Result<json> app_version(host::Window&, const Request&);
    Result<json> player_watch(host::Window&, const Request&);
    Result<json> player_list(host::Window&, const Request&);
    void player_list_later(Reply reply);
    Result<json> player_volume(host::Window&, const Request&);
    void player_volume_later(const Request&, Reply reply);
    Result<json> prefs_get(host::Window&, const Request&);
    Result<json> prefs_set(host::Window&, const Request&);
    void prefs_set_later(const Request&, Reply reply);
    Result<json> store_pref(const std::string& key, const json& value);
    void size_bubble_window();

    void push_to(const std::string& label, const std::string& message);

    host::App& app_;
    const AppConfig& config_;
    FileStore files_;
    RunnerLookup runners_;
    std::function<void()> on_update_check_;
    std::map<std::string, std::set<std::string>, std::less<>> listeners_; // event -> window labels
    std::map<std::string, std::string, std::less<>> shortcuts_;           // accelerator -> label
    std::set<std::string, std::less<>> shortcuts_asked_; // asked of the desktop, not answered yet
    host::NowPlayingFeed* player_;
    std::set<std::string, std::less<>> player_watchers_; // window labels
    PrefsStore prefs_;
    std::function<void(const Prefs&)> prefs_changed_;
    VolumeStepper volume_;
    PlayerLister list_players_;
    std::string shortcut_window_; // the label that asked for the preferred shortcut
    std::set<std::string, std::less<>> placed_windows_; // labels placed at the top right
    std::map<std::string, host::Offset, std::less<>> move_origins_; // by label, while moved
};

} // namespace lumabar::bridge
