#include "tests/support/run_loop.hpp"

#include <glib.h>

#include <memory>

namespace lumabar::testing {

bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    GMainContext* context = g_main_context_ref_thread_default();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // Never block for long, so the deadline is checked even when nothing happens.
        if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
    }
    g_main_context_unref(context);
    return done();
}

bool poll_until(const std::function<bool()>& check, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        iterate_until([] { return false; }, std::chrono::milliseconds(50));
    }
    return true;
}

CommandRecord run_command(host::CommandRunner& runner, const std::vector<std::string>& args) {
    auto record = std::make_shared<CommandRecord>();
    host::CommandEvents events;
    events.on_stdout = [record](std::string line) { record->out.push_back(std::move(line)); };
    events.on_stderr = [record](std::string line) { record->err.push_back(std::move(line)); };
    events.on_close = [record](host::CommandExit exit) {
        record->exit_code = exit.code;
        record->ended = true;
    };
    events.on_error = [record](std::string text) {
        record->error = std::move(text);
        record->ended = true;
    };
    if (auto started = runner.start(args, events); !started) {
        record->error = started.error().text;
        return *record;
    }
    iterate_until([&] { return record->ended; });
    return *record;
}

CommandRecord run_script_text(host::CommandRunner& runner, const std::string& script) {
    return run_command(runner, {"-e", script});
}

} // namespace lumabar::testing
