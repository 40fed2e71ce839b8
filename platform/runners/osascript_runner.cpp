/*
 * Turns the arguments into a script, runs it against the player and passes the collected output on
 * as command events. Usage errors and finished runs both go through report_later, so the caller
 * sees the same order of events whichever way a run ends.
 */
#include "platform/runners/osascript_runner.hpp"

#include "platform/mpris/mpris_player.hpp"
#include "platform/runners/main_loop.hpp"
#include "platform/runners/osascript_arguments.hpp"
#include "platform/script/script_session.hpp"

namespace lumabar::runners {
namespace {

// Sends all output lines, then all error lines, then the close event, which has to be last because
// it ends the command for the listener.
void report(const host::CommandEvents& events, const script::ScriptOutcome& outcome) {
    for (const auto& line : outcome.out)
        if (events.on_stdout) events.on_stdout(line);
    for (const auto& line : outcome.err)
        if (events.on_stderr) events.on_stderr(line);
    if (events.on_close) events.on_close(host::CommandExit{outcome.exit_code, std::nullopt});
}

void report_later(host::CommandEvents events, script::ScriptOutcome outcome) {
    post_to_main_loop(
        [events = std::move(events), outcome = std::move(outcome)] { report(events, outcome); });
}

} // namespace

OsascriptRunner::OsascriptRunner() : player_(std::make_shared<mpris::MprisPlayer>()) {}

OsascriptRunner::OsascriptRunner(std::shared_ptr<script::MediaPlayer> player)
    : player_(std::move(player)) {}

Result<void> OsascriptRunner::start(const std::vector<std::string>& args,
                                    host::CommandEvents events) {
    auto script = script_from_arguments(args);
    if (!script) {
        report_later(std::move(events), script::ScriptOutcome{{}, {script.error().text}, 1});
        return {};
    }
    // The run may finish at once (a syntax error, a fake player); events still come later.
    script::run_script(*script, player_,
                       [events = std::move(events)](script::ScriptOutcome outcome) {
                           // The callback is not mutable, so its events are copied here rather
                           // than moved.
                           report_later(events, std::move(outcome));
                       });
    return {};
}

} // namespace lumabar::runners
