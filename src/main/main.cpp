#include "app_config.hpp"
#include "command_line.hpp"
#include "host_updater.hpp"
#include "platform/bridge/bridge.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/process_runner.hpp"
#include "platform/gtk/single_instance.hpp"
#include "platform/mpris/mpris_names.hpp"
#include "platform/mpris/mpris_player.hpp"
#include "platform/mpris/mpris_volume.hpp"
#include "platform/mpris/player_follow.hpp"
#include "platform/mpris/player_list.hpp"
#include "platform/mpris/player_watch.hpp"
#include "platform/runners/open_app_runner.hpp"
#include "platform/runners/osascript_runner.hpp"
#include "scope_checks.hpp"
#include "shell.hpp"
#include "src/config/install_identity.hpp"
#include "tray_icon.hpp"

#include <iostream>
#include <string_view>
#include <vector>

using namespace lumabar;

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto start = read_command_line(args);
    if (!start) {
        std::cerr << "lumabar: " << start.error().text << "\nTry 'lumabar --help'.\n";
        return 2;
    }
    if (*start == StartFor::Help) {
        std::cout << help_text();
        return 0;
    }
    if (*start == StartFor::Version) {
        std::cout << version_text(app_config().app_version);
        return 0;
    }
    // A start that only expands or collapses the running instance's widget, for the desktop's
    // own keyboard settings where no global shortcut can be had.
    const bool toggle = *start == StartFor::Toggle;
    const AppConfig& config = app_config();
    // Told before anything else is done: a key bound to `--toggle` must not set up a data folder.
    if (toggle) {
        auto told = gtk::SingleInstance::tell_running(std::string(config.bundle_id),
                                                      gtk::SingleInstance::Ask::Toggle);
        if (!told) {
            std::cerr << "error while running application: " << told.error().text << "\n";
            return 1;
        }
        if (*told) return 0;
    }
    const Environment env = Environment::from_process();
    if (auto prepared = create_folder_and_files(env, config.services.account_api_base, std::cerr);
        !prepared) {
        if (prepared.error().fatal) {
            std::cerr << prepared.error().text << "\n";
            return 1;
        }
        std::cerr << "Failed to create folder and file: " << prepared.error().text << "\n";
        return 0;
    }
    const std::string folder = data_folder(env).value().string();
    if (auto patterns = check_patterns(config); !patterns) {
        std::cerr << "error while running application: " << patterns.error().text << "\n";
        return 1;
    }

    // Programs served in-process on Linux; any other runs as a real process.
    // The page's scripts tell "Spotify"; with "Whichever is playing" chosen, that means the
    // followed player, except to open a track, which only Spotify can.
    mpris::PlayerFollow follow;
    auto mpris = std::make_shared<mpris::MprisPlayer>();
    mpris->route([&follow](const std::string& application) -> std::optional<std::string> {
        auto own = mpris::mpris_bus_name(application);
        if (own && *own == mpris::mpris_bus_name("Spotify")) return follow.followed();
        return own;
    });
    runners::OsascriptRunner osascript(mpris);
    runners::OpenAppRunner open_app;
    const std::map<std::string, host::CommandRunner*, std::less<>> stand_ins{
        {"osascript", &osascript}, {"open", &open_app}};
    std::map<std::string, std::unique_ptr<gtk::ProcessRunner>, std::less<>> processes;
    // The application the page's scripts tell; watched from now on, so that its record is
    // there before the first page asks.
    mpris::PlayerWatch player("Spotify");
    mpris::VolumeSteps volume;
    follow.on_change([&player](const std::string& bus_name) { player.watch(bus_name); });
    const auto follow_choice = [&follow](const std::string& choice) {
        if (choice == "spotify" || choice == "playing")
            follow.follow_any(choice == "playing");
        else
            follow.follow_player(choice);
    };
    std::unique_ptr<HostUpdater> updater;
    bridge::Bridge* pages = nullptr;

    gtk::AppSpec spec{
        .config = &config,
        .tray_icon_png = tray_icon_png(),
        .tray_menu = tray_menu(),
        .on_tray_event = handle_tray_event,
        .setup = setup_app,
        .make_bridge =
            [&](host::App& app) {
                auto runners = [&](std::string_view program) -> host::CommandRunner& {
                    if (auto found = stand_ins.find(program); found != stand_ins.end())
                        return *found->second;
                    auto& slot = processes[std::string(program)];
                    if (!slot) slot = std::make_unique<gtk::ProcessRunner>(std::string(program));
                    return *slot;
                };
                auto made = std::make_unique<bridge::Bridge>(
                    app, config, folder, runners,
                    [&] {
                        if (updater) updater->updater().check();
                    },
                    &player);
                made->on_prefs_change(
                    [&follow_choice](const bridge::Prefs& prefs) { follow_choice(prefs.player); });
                made->on_volume_step([&follow, &volume](int steps, auto done) {
                    volume.step(follow.followed(), steps, std::move(done));
                });
                made->on_player_list([](auto done) {
                    mpris::list_players(mpris::SessionBus::shared(), std::move(done));
                });
                follow_choice(made->prefs().player);
                pages = made.get();
                return made;
            },
        .after_setup =
            [&](host::App& app) {
                auto made = HostUpdater::create(config, app);
                if (!made) {
                    std::cerr << "Updater off: " << made.error().text << "\n";
                    return;
                }
                updater = std::move(*made);
                if (updater) updater->updater().start();
            },
        .on_second_start = show_settings,
        .toggle = toggle,
        .on_toggle =
            [&](host::App&) {
                if (pages) pages->announce(std::string(bridge::toggle_event), nullptr);
            },
        .served_images = [&player](std::string_view path) { return player.served_artwork(path); },
    };
    if (auto ran = gtk::run(std::move(spec)); !ran) {
        std::cerr << "error while running application: " << ran.error().text << "\n";
        return 1;
    }
    return 0;
}
