/*
 * Carries requests from the pages in the program's windows to the host, and answers each with JSON
 * text or an error. A message is parsed, then its command name is looked up in one table of
 * handlers; four commands whose answer may come later can take a road of their own that holds on
 * to the reply. The handlers share state kept by window label: event listeners, player watchers,
 * shortcuts, and the origins of moves. Events, command output and changed preferences go the other
 * way, pushed to windows found by label at that moment. A window move needs its begin call before
 * any step or end.
 */
#include "bridge.hpp"

#include "platform/host/accelerator.hpp"
#include "push.hpp"
#include "scope_checks.hpp"

#include <algorithm>
#include <climits>
#include <iostream>
#include <memory>
#include <utility>

namespace lumabar::bridge {
namespace {

// The check for an empty name is needed because all_of holds for no characters at all.
Result<std::string> event_name(const Request& request) {
    auto name = text_arg(request, "event");
    if (!name) return name;
    const bool valid = !name->empty() && std::all_of(name->begin(), name->end(), [](char c) {
        // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can
        // be.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' ||
               c == '_';
    });
    if (!valid) return fail("invalid event name: only letters, digits, '-', '/', ':' and '_'");
    return name;
}

// Arguments that are missing or of another type count as none given, and check_command then judges
// the command on that. An empty array is still a list, not NoArgs.
CommandArgs command_args(const Request& request) {
    auto given = request.args.find("args");
    if (given == request.args.end()) return NoArgs{};
    if (given->is_string()) return given->get<std::string>();
    if (!given->is_array()) return NoArgs{};
    std::vector<std::string> list;
    for (const auto& item : *given) {
        // One item that is no string drops the whole list: ["a", 1] gives NoArgs, not a list
        // holding only "a".
        if (!item.is_string()) return NoArgs{};
        list.push_back(item.get<std::string>());
    }
    return list;
}

// Unwraps a typed argument or returns its refusal from the enclosing handler.
#define TRY_ARG(var, expr)                                                                         \
    auto var = (expr);                                                                             \
    if (!var) return std::unexpected(var.error())

// JSON null, the answer of handlers that have nothing to tell.
json done() {
    return nullptr;
}

} // namespace

// The data folder is moved into files_, so prefs_ asks files_ for it; files_ must therefore be
// declared before prefs_ in the class. The player may be null, and then no record is ever pushed.
Bridge::Bridge(host::App& app, const AppConfig& config, std::string data_folder,
               RunnerLookup runners, std::function<void()> on_update_check,
               host::NowPlayingFeed* player)
    : app_(app), config_(config), files_(config, std::move(data_folder)),
      runners_(std::move(runners)), on_update_check_(std::move(on_update_check)), player_(player),
      prefs_(std::filesystem::path(files_.folder()) / "prefs.conf") {
    prefs_.load();
    for (const auto& warning : prefs_.warnings())
        std::cerr << warning << '\n';
    // The table's size is the default bubble's.
    if (prefs_.prefs().bubble_size != Prefs{}.bubble_size) size_bubble_window();
    if (!player_) return;
    // The message is built once for all watchers, and not at all while there are none.
    player_->on_change([this](const host::NowPlayingRecord& record) {
        if (player_watchers_.empty()) return;
        const std::string message = player_push(record);
        for (const auto& label : player_watchers_)
            push_to(label, message);
    });
}

// The player's callback holds this bridge's address, so it is taken back here. The player must
// outlive the bridge for that.
Bridge::~Bridge() {
    if (player_) player_->on_change(nullptr);
}

// Built at the first call and shared by all bridges. A command that may be answered later needs
// both an entry here, for the synchronous road, and a branch in the deferred handle().
const std::map<std::string, Bridge::Handler, std::less<>>& Bridge::handlers() {
    static const std::map<std::string, Handler, std::less<>> table{
        {"window.label", &Bridge::window_label},
        {"window.show", &Bridge::window_show},
        {"window.hide", &Bridge::window_hide},
        {"window.setFocus", &Bridge::window_set_focus},
        {"window.setIgnoreCursorEvents", &Bridge::window_ignore_cursor},
        {"window.setInputRegion", &Bridge::window_input_region},
        {"window.startDragging", &Bridge::window_start_dragging},
        {"positioner.moveWindow", &Bridge::move_window},
        {"positioner.resetPlace", &Bridge::reset_place},
        {"window.beginMove", &Bridge::window_begin_move},
        {"window.moveBy", &Bridge::window_move_by},
        {"window.endMove", &Bridge::window_end_move},
        {"event.emit", &Bridge::event_emit},
        {"event.listen", &Bridge::event_listen},
        {"event.unlisten", &Bridge::event_unlisten},
        {"fs.readTextFile", &Bridge::read_text_file},
        {"fs.writeTextFile", &Bridge::write_text_file},
        {"command.spawn", &Bridge::command_spawn},
        {"shortcut.isRegistered", &Bridge::shortcut_is_registered},
        {"shortcut.register", &Bridge::shortcut_register},
        {"shortcut.unregisterAll", &Bridge::shortcut_unregister_all},
        {"shortcut.desktop", &Bridge::shortcut_desktop},
        {"shortcut.addToDesktop", &Bridge::shortcut_add_to_desktop},
        {"process.exit", &Bridge::process_exit},
        {"process.relaunch", &Bridge::process_relaunch},
        {"shell.open", &Bridge::shell_open},
        {"app.name", &Bridge::app_name},
        {"app.version", &Bridge::app_version},
        {"player.watch", &Bridge::player_watch},
        {"player.list", &Bridge::player_list},
        {"player.volume", &Bridge::player_volume},
        {"prefs.get", &Bridge::prefs_get},
        {"prefs.set", &Bridge::prefs_set},
    };
    return table;
}

// Each message is parsed once, on either road.
void Bridge::handle(host::Window& sender, std::string_view message, Reply reply) {
    auto request = parse_request(message);
    if (!request) return reply(std::unexpected(request.error()));
    // These four would otherwise reach their table entries, which refuse when the answer does not
    // come at once. Each branch returns, so the reply is moved away at most once.
    if (request->cmd == "shortcut.register")
        return shortcut_register_later(sender, *request, std::move(reply));
    if (request->cmd == "prefs.set") return prefs_set_later(*request, std::move(reply));
    if (request->cmd == "player.volume") return player_volume_later(*request, std::move(reply));
    if (request->cmd == "player.list") return player_list_later(std::move(reply));
    reply(serve(sender, *request));
}

// The synchronous road has no reply to keep, so it goes through the table for every command; those
// answered later get there by way of answer_now.
Result<std::string> Bridge::handle(host::Window& sender, std::string_view message) {
    auto request = parse_request(message);
    if (!request) return std::unexpected(request.error());
    return serve(sender, *request);
}

// The one place where a handler's JSON becomes text; an unknown command and a handler's refusal
// both come back as errors.
Result<std::string> Bridge::serve(host::Window& sender, const Request& request) {
    auto handler = handlers().find(request.cmd);
    if (handler == handlers().end()) return fail("unknown command: " + request.cmd);
    auto value = (this->*(handler->second))(sender, request);
    if (!value) return std::unexpected(value.error());
    return to_text(*value);
}

// The window is looked up at each push, so callbacks can keep a label for as long as they like,
// and a message for a window the app does not find is dropped.
void Bridge::push_to(const std::string& label, const std::string& message) {
    if (auto* window = app_.window(label)) window->push(message);
}

Result<json> Bridge::window_label(host::Window& sender, const Request&) {
    return json(std::string(sender.label()));
}

Result<json> Bridge::window_show(host::Window& sender, const Request&) {
    sender.show();
    return done();
}

Result<json> Bridge::window_hide(host::Window& sender, const Request&) {
    sender.hide();
    return done();
}

Result<json> Bridge::window_set_focus(host::Window& sender, const Request&) {
    sender.set_focus();
    return done();
}

Result<json> Bridge::window_ignore_cursor(host::Window& sender, const Request& request) {
    TRY_ARG(ignore, bool_arg(request, "ignore"));
    sender.set_ignore_cursor_events(*ignore);
    return done();
}

Result<json> Bridge::window_input_region(host::Window& sender, const Request& request) {
    // Window coordinates; nothing a window of this program could be is larger.
    constexpr std::int64_t largest = 1 << 15;
    // All four values are read and checked before the window is touched, so a wrong one leaves its
    // region as it was. The limit also makes the casts to int exact.
    std::int64_t values[4];
    const char* keys[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        TRY_ARG(value, int_arg(request, keys[i]));
        if (*value < 0 || *value > largest)
            return fail(std::string("window.setInputRegion: ") + keys[i] + " must be 0 to 32768");
        values[i] = *value;
    }
    sender.set_input_region(host::Rect{static_cast<int>(values[0]), static_cast<int>(values[1]),
                                       static_cast<int>(values[2]), static_cast<int>(values[3])});
    return done();
}

Result<json> Bridge::window_start_dragging(host::Window& sender, const Request&) {
    sender.start_dragging();
    return done();
}

Result<json> Bridge::move_window(host::Window& sender, const Request& request) {
    TRY_ARG(position, text_arg(request, "position"));
    // The label is kept so that window_end_move and reset_place can later move this window too,
    // whichever window asks.
    if (*position == "TopRight") {
        // Where the user put it on this monitor, else the top right.
        placed_windows_.insert(std::string(sender.label()));
        sender.place(stored_place(sender));
    } else if (*position == "Center")
        sender.move_to(host::ScreenPosition::Center);
    else
        return fail("unknown position: " + *position);
    return done();
}

host::Offset Bridge::stored_place(host::Window& window) {
    const auto& places = prefs_.prefs().places;
    // Places are kept per monitor; one without an entry gets the default offset, the same that
    // reset_place gives.
    auto found = places.find(window.monitor_key());
    return found == places.end() ? host::Offset{} : found->second;
}

// A move by the user: from where the window stood at the start, by the pointer's way since.
Result<json> Bridge::window_begin_move(host::Window& sender, const Request&) {
    // A second begin without an end starts afresh from where the window stands now.
    move_origins_.insert_or_assign(std::string(sender.label()), sender.placed());
    return done();
}

Result<json> Bridge::window_move_by(host::Window& sender, const Request& request) {
    TRY_ARG(dx, int_arg(request, "dx"));
    TRY_ARG(dy, int_arg(request, "dy"));
    auto origin = move_origins_.find(sender.label());
    if (origin == move_origins_.end()) return fail("window.moveBy without window.beginMove");
    constexpr std::int64_t farthest = 1 << 16;
    // Compared with the bounds themselves: the absolute value of the least integer overflows.
    const auto near = [](std::int64_t d) { return d >= -farthest && d <= farthest; };
    // Checked before the casts to int below, which would cut a larger number.
    if (!near(*dx) || !near(*dy)) return fail("too far a move");
    // The offset is measured from the right edge, so a move to the right makes it smaller: from
    // right 40, top 10, a way of dx 15, dy 5 gives right 25, top 15. Each step counts from the
    // origin, not from the last step, so a lost message leaves no error behind.
    sender.place(
        {origin->second.right - static_cast<int>(*dx), origin->second.top + static_cast<int>(*dy)});
    return done();
}

// The place is kept for the monitor the window ended on; the other windows placed at the top
// right (the widget) stand there too from now on.
Result<json> Bridge::window_end_move(host::Window& sender, const Request&) {
    auto origin = move_origins_.find(sender.label());
    if (origin == move_origins_.end()) return fail("window.endMove without window.beginMove");
    // The move is over even if storing the place fails below; another step needs a new begin.
    move_origins_.erase(origin);
    const host::Offset offset = sender.placed();
    const std::string monitor = sender.monitor_key();
    // Without a key for the monitor there is nothing to store the place under: the window stays
    // where it is and the others are not moved.
    if (monitor.empty()) return done();
    // Stored first, so that a failure leaves the other windows where they were.
    TRY_ARG(stored, prefs_.set_place(monitor, offset));
    for (const auto& label : placed_windows_)
        if (auto* window = app_.window(label); window && label != sender.label())
            window->place(offset);
    return done();
}

Result<json> Bridge::reset_place(host::Window&, const Request&) {
    // Forgets the places of all monitors, not only the sender's, before any window moves; if that
    // fails, none does.
    TRY_ARG(forgotten, prefs_.forget_places());
    for (const auto& label : placed_windows_)
        if (auto* window = app_.window(label)) window->place({});
    return done();
}

Result<json> Bridge::event_emit(host::Window&, const Request& request) {
    TRY_ARG(name, event_name(request));
    // A null payload that lives on, so that payload can refer to it or to the request's own
    // without a copy.
    static const json none;
    const auto given = request.args.find("payload");
    const json& payload = given == request.args.end() ? none : *given;
    // The host's callback runs first, then the event goes to its listeners like any other.
    if (*name == update_check_event && on_update_check_) on_update_check_();
    announce(*name, payload);
    return done();
}

// The sender is not left out: if its own page listens to the event, it gets the message too.
void Bridge::announce(const std::string& event, const json& payload) {
    auto listeners = listeners_.find(event);
    if (listeners == listeners_.end()) return;
    const std::string message = event_push(event, payload);
    for (const auto& label : listeners->second)
        push_to(label, message);
}

Result<json> Bridge::event_listen(host::Window& sender, const Request& request) {
    TRY_ARG(name, event_name(request));
    listeners_[*name].insert(std::string(sender.label()));
    return done();
}

Result<json> Bridge::event_unlisten(host::Window& sender, const Request& request) {
    TRY_ARG(name, event_name(request));
    // Giving up an event nobody listens to is no error. An emptied entry is removed, so announce
    // returns before it builds a message for no one.
    if (auto found = listeners_.find(*name); found != listeners_.end()) {
        found->second.erase(std::string(sender.label()));
        if (found->second.empty()) listeners_.erase(found);
    }
    return done();
}

Result<json> Bridge::read_text_file(host::Window&, const Request& request) {
    TRY_ARG(path, text_arg(request, "path"));
    TRY_ARG(text, files_.read(*path));
    return json(std::move(*text));
}

Result<json> Bridge::write_text_file(host::Window&, const Request& request) {
    TRY_ARG(path, text_arg(request, "path"));
    TRY_ARG(contents, text_arg(request, "contents"));
    // TRY_ARG needs a name for the result, but only its error matters here.
    TRY_ARG(written, files_.write(*path, *contents));
    return done();
}

// The page picks the id, and every push about the command carries it, so the page can tell several
// running commands apart.
Result<json> Bridge::command_spawn(host::Window& sender, const Request& request) {
    TRY_ARG(id, int_arg(request, "id"));
    if (*id < 0) return fail("command.spawn: id must not be negative");
    TRY_ARG(name, text_arg(request, "name"));
    TRY_ARG(sidecar, bool_arg(request, "sidecar"));
    // Only the program and arguments that the check gives back are started, not the name as the
    // page sent it.
    TRY_ARG(run, check_command(config_.command_scope, *name, command_args(request), *sidecar));

    // Output can come long after this call, so the callbacks keep copies of the label and id
    // rather than the sender or request. They also use this bridge, which must still be alive when
    // they run.
    const std::string label(sender.label());
    const std::int64_t command_id = *id;
    host::CommandEvents events{
        .on_stdout =
            [this, label, command_id](std::string line) {
                push_to(label, command_line_push(command_id, "stdout", line));
            },
        .on_stderr =
            [this, label, command_id](std::string line) {
                push_to(label, command_line_push(command_id, "stderr", line));
            },
        .on_close =
            [this, label, command_id](host::CommandExit exit) {
                push_to(label, command_close_push(command_id, exit));
            },
        .on_error =
            [this, label, command_id](std::string error) {
                push_to(label, command_error_push(command_id, error));
            },
    };
    // An answer here means only that the command was started. Its lines, its end and any later
    // error come as pushes.
    TRY_ARG(started, runners_(run->program).start(run->args, std::move(events)));
    return done();
}

Result<json> Bridge::shortcut_is_registered(host::Window&, const Request& request) {
    TRY_ARG(accelerator, text_arg(request, "accelerator"));
    // A shortcut still waiting for the desktop's answer does not count as registered.
    return json(shortcuts_.contains(*accelerator));
}

namespace {

// A request that may be answered later, answered on the synchronous road only where the answer
// comes at once (the desktop answers a key grab at once; a portal later).
Result<json> answer_now(const std::string& cmd,
                        const std::function<void(host::MessageHandler::Reply)>& ask) {
    // Shared, since a later answer still arrives after this has returned.
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    ask([answer](Result<std::string> a) { *answer = std::move(a); });
    // Still empty means the reply was not called during ask. The request itself is not withdrawn:
    // a shortcut the desktop grants later is still registered, though this caller was told of no
    // answer.
    if (!*answer) return fail(cmd + ": the desktop has not answered yet");
    if (!**answer) return std::unexpected((*answer)->error());
    // The deferred handlers answer in text, while a handler in the table returns JSON that serve
    // turns into text again.
    return json::parse(***answer);
}

} // namespace

Result<json> Bridge::shortcut_register(host::Window& sender, const Request& request) {
    return answer_now(request.cmd,
                      [&](Reply reply) { shortcut_register_later(sender, request, reply); });
}

void Bridge::shortcut_register_later(host::Window& sender, const Request& request, Reply reply) {
    auto accelerator = text_arg(request, "accelerator");
    if (!accelerator) return reply(std::unexpected(accelerator.error()));
    const std::string accel = *accelerator;
    // A bare key would be taken from every program on the desktop.
    if (auto global = host::to_global_shortcut(accel); !global)
        return reply(std::unexpected(global.error()));
    // Keys asked for count as well, or a second request could slip in before the desktop has
    // answered the first.
    if (shortcuts_.contains(accel) || shortcuts_asked_.contains(accel))
        return reply(fail("shortcut already registered: " + accel));
    const std::string label(sender.label());
    // Remembered even if the desktop then refuses, so that prefs_set_later knows which window a
    // new shortcut belongs to.
    if (accel == prefs_.prefs().shortcut) shortcut_window_ = label;
    // Entered before the call, since the desktop may answer within it: entered afterwards, the key
    // would stay in the set and could not be asked for again.
    shortcuts_asked_.insert(accel);
    // The first callback runs when the key is pressed, the second when the desktop has answered.
    // Neither keeps the sender or the request, which may be gone by then.
    app_.register_shortcut(
        accel, [this, label, accel] { push_to(label, shortcut_push(accel)); },
        [this, label, accel, reply = std::move(reply)](Result<void> taken) {
            // Erased on a refusal too, so that the key can be asked for again.
            shortcuts_asked_.erase(accel);
            if (!taken) return reply(std::unexpected(taken.error()));
            shortcuts_.emplace(accel, label);
            reply(to_text(done()));
        });
}

// Takes back the shortcuts of all windows, not only the sender's. The loop reads its keys from the
// map, which is cleared after it.
Result<json> Bridge::shortcut_unregister_all(host::Window&, const Request&) {
    for (const auto& [accelerator, label] : shortcuts_)
        app_.unregister_shortcut(accelerator);
    shortcuts_.clear();
    return done();
}

Result<json> Bridge::shortcut_desktop(host::Window&, const Request&) {
    const host::DesktopKeys keys = app_.desktop_keys();
    return json{{"desktop", host::desktop_name(keys.desktop)}, {"canAdd", keys.can_add}};
}

Result<json> Bridge::shortcut_add_to_desktop(host::Window&, const Request& request) {
    TRY_ARG(accelerator, text_arg(request, "accelerator"));
    // Converted only for the refusal of a key unfit for the whole desktop; the app gets the page's
    // own spelling.
    TRY_ARG(global, host::to_global_shortcut(*accelerator));
    TRY_ARG(added, app_.add_toggle_key(*accelerator));
    return done();
}

Result<json> Bridge::process_exit(host::Window&, const Request& request) {
    TRY_ARG(code, int_arg(request, "code"));
    // A plain cast would wrap: 4294967296 would become 0, which reads as success, where the clamp
    // gives INT_MAX.
    app_.exit(static_cast<int>(std::clamp<std::int64_t>(*code, INT_MIN, INT_MAX)));
    // The app's exit must not return; if it did, reaching this line would be undefined behaviour.
    std::unreachable();
}

Result<json> Bridge::process_relaunch(host::Window&, const Request&) {
    // The app returns from a relaunch only when it failed, so whatever comes back is the error.
    return std::unexpected(app_.relaunch());
}

// In the default browser, if the open scope allows the URL.
Result<json> Bridge::shell_open(host::Window&, const Request& request) {
    TRY_ARG(url, text_arg(request, "url"));
    TRY_ARG(opened, app_.open_url(*url));
    return done();
}

Result<json> Bridge::app_name(host::Window&, const Request&) {
    return json(std::string(config_.app_name));
}

Result<json> Bridge::app_version(host::Window&, const Request&) {
    return json(std::string(config_.app_version));
}

// The sender's page gets the record as it stands now, then every change of it.
Result<json> Bridge::player_watch(host::Window& sender, const Request&) {
    if (!player_) return fail("player.watch: no player is watched");
    // Entered before the record is read, so the pushes carry on from the answer.
    player_watchers_.insert(std::string(sender.label()));
    return now_playing_json(player_->current());
}

Result<json> Bridge::player_list(host::Window&, const Request& request) {
    return answer_now(request.cmd, [&](Reply reply) { player_list_later(reply); });
}

void Bridge::player_list_later(Reply reply) {
    // Without a way to list players the answer is an empty list, while player.volume refuses when
    // it has none to turn to.
    if (!list_players_) return reply(to_text(json::array()));
    list_players_([reply](std::vector<host::PlayerEntry> players) {
        json list = json::array();
        for (const auto& player : players)
            list.push_back({{"name", player.name}, {"identity", player.identity}});
        reply(to_text(list));
    });
}

Result<json> Bridge::player_volume(host::Window&, const Request& request) {
    return answer_now(request.cmd, [&](Reply reply) { player_volume_later(request, reply); });
}

void Bridge::player_volume_later(const Request& request, Reply reply) {
    auto steps = int_arg(request, "steps");
    if (!steps) return reply(std::unexpected(steps.error()));
    if (!volume_) return reply(fail("player.volume: no player is followed"));
    // A wheel gives a few steps at a time; more is no wheel.
    if (*steps < -20 || *steps > 20) return reply(fail("steps must be from -20 to 20"));
    // The range check above makes the cast exact. A call that yields no volume is answered with
    // null, not with an error.
    volume_(static_cast<int>(*steps), [reply](std::optional<double> volume) {
        reply(to_text(volume ? json(*volume) : json(nullptr)));
    });
}

// Replaces the callback set before. It runs after each stored change, not when it is set.
void Bridge::on_prefs_change(std::function<void(const Prefs&)> changed) {
    prefs_changed_ = std::move(changed);
}

Result<json> Bridge::prefs_get(host::Window&, const Request&) {
    return prefs_json(prefs_.prefs());
}

Result<json> Bridge::prefs_set(host::Window&, const Request& request) {
    return answer_now(request.cmd, [&](Reply reply) { prefs_set_later(request, reply); });
}

// A new shortcut takes the old one's place only once the desktop has given it; until then, and
// if it is refused, the old one stays registered and stored.
void Bridge::prefs_set_later(const Request& request, Reply reply) {
    auto key = text_arg(request, "key");
    if (!key) return reply(std::unexpected(key.error()));
    // Only a missing value is refused here; one given as null goes on to be judged with the key.
    auto value = request.args.find("value");
    if (value == request.args.end()) return reply(fail("missing argument value"));
    auto answer = [reply](Result<json> stored) {
        if (!stored) return reply(std::unexpected(stored.error()));
        reply(to_text(*stored));
    };
    if (*key != "shortcut") return answer(store_pref(*key, *value));
    // Works out the preferences with the new value without storing them, so a bad value is refused
    // before the desktop is asked for anything.
    auto next = with_pref(prefs_.prefs(), *key, *value);
    if (!next) return reply(std::unexpected(next.error()));
    const std::string from = prefs_.prefs().shortcut;
    const std::string to = next->shortcut;
    // The window that holds the old one, or that asked for it and was refused.
    auto holder = shortcuts_.find(from);
    // Kept as a flag because the map may have changed by the time the desktop answers, when the
    // iterator could no longer be used.
    const bool held = holder != shortcuts_.end();
    const std::string label = held ? holder->second : shortcut_window_;
    // With the same shortcut, or no window that ever held or asked for the stored one, there is
    // nothing to register and the value is only stored.
    if (to == from || label.empty()) return answer(store_pref(*key, *value));
    if (shortcuts_.contains(to) || shortcuts_asked_.contains(to))
        return reply(fail("shortcut already registered: " + to));
    shortcuts_asked_.insert(to);
    // From A to B, A keeps working while B is asked for. If B is refused, nothing changes; if it
    // is granted and stored, A is released; if it is granted but cannot be stored, B is given
    // back.
    app_.register_shortcut(
        to, [this, label, to] { push_to(label, shortcut_push(to)); },
        [this, label, from, to, held, value = *value, answer](Result<void> taken) {
            shortcuts_asked_.erase(to);
            if (!taken)
                return answer(fail("another program holds " + to + ": " + taken.error().text));
            auto stored = store_pref("shortcut", value);
            // The old shortcut has not been touched yet, so releasing the new one is enough to
            // restore what was.
            if (!stored) {
                app_.unregister_shortcut(to);
                return answer(stored);
            }
            // If the old one was refused earlier, the desktop never gave it and there is nothing
            // to release.
            if (held) {
                app_.unregister_shortcut(from);
                shortcuts_.erase(from);
            }
            shortcuts_.emplace(to, label);
            answer(stored);
        });
}

// The bubble's window grows and shrinks with the bubble, its margins kept: the table's size is
// for the bubble of the default size.
void Bridge::size_bubble_window() {
    const WindowSpec* spec = find_window(config_, "mini");
    host::Window* window = app_.window("mini");
    if (!spec || !window) return;
    // Measured from the default size, not the last one, so repeated calls do not add up. A bubble
    // 20 above the default makes the window 20 wider and higher than in the table; a smaller one
    // gives a negative number.
    const int grown = prefs_.prefs().bubble_size - Prefs{}.bubble_size;
    window->resize(static_cast<int>(spec->width) + grown, static_cast<int>(spec->height) + grown);
}

Result<json> Bridge::store_pref(const std::string& key, const json& value) {
    // Read before the store changes it, so that the window is resized only for a new size and not
    // for each preference set.
    const int size_before = prefs_.prefs().bubble_size;
    if (auto stored = prefs_.set(key, value); !stored) return std::unexpected(stored.error());
    if (prefs_.prefs().bubble_size != size_before) size_bubble_window();
    // Every window in the config gets the full preferences, the one that asked included, so all
    // pages show the same. Nothing is sent if storing failed.
    const std::string message = prefs_push(prefs_json(prefs_.prefs()));
    for (const auto& window : config_.windows)
        push_to(std::string(window.label), message);
    if (prefs_changed_) prefs_changed_(prefs_.prefs());
    return prefs_json(prefs_.prefs());
}

} // namespace lumabar::bridge
