// Real processes through the runner: every line before the end, the exit code or signal.
#include "platform/gtk/process_runner.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumabar::gtk::ProcessRunner;
using lumabar::host::CommandEvents;
using lumabar::host::CommandExit;

struct Outcome {
    std::vector<std::string> events; // in arrival order
    CommandExit exit;
};

Outcome run(const std::string& program, const std::vector<std::string>& args) {
    Outcome outcome;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool called_back_inside_start = false;
    bool starting = true;
    ProcessRunner runner(program);
    auto started = runner.start(
        args, CommandEvents{
                  .on_stdout = [&](std::string line) { outcome.events.push_back("out:" + line); },
                  .on_stderr = [&](std::string line) { outcome.events.push_back("err:" + line); },
                  .on_close =
                      [&](CommandExit exit) {
                          called_back_inside_start |= starting;
                          outcome.events.push_back("close");
                          outcome.exit = exit;
                          g_main_loop_quit(loop);
                      },
                  .on_error = [&](std::string) { g_main_loop_quit(loop); },
              });
    starting = false;
    EXPECT_TRUE(started.has_value());
    if (started) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    EXPECT_FALSE(called_back_inside_start);
    return outcome;
}

TEST(ProcessRunner, ReportsEveryLineBeforeTheExitCode) {
    auto outcome = run("sh", {"-c", "printf 'one\\ntwo'; echo 'warn' >&2; exit 3"});
    std::vector<std::string> out, err;
    for (const auto& e : outcome.events)
        (e.starts_with("out:") ? out : err).push_back(e);
    EXPECT_EQ(out, (std::vector<std::string>{"out:one", "out:two"}));
    EXPECT_EQ(err, (std::vector<std::string>{"err:warn", "close"}));
    EXPECT_EQ(outcome.events.back(), "close");
    EXPECT_EQ(outcome.exit.code, 3);
    EXPECT_FALSE(outcome.exit.signal);
}

TEST(ProcessRunner, PassesArgumentsUnchangedWithoutAShell) {
    auto outcome = run("printf", {"%s|", "a b \"c\" $HOME;"});
    EXPECT_EQ(outcome.events, (std::vector<std::string>{"out:a b \"c\" $HOME;|", "close"}));
    EXPECT_EQ(outcome.exit.code, 0);
}

TEST(ProcessRunner, ReportsTheSignalThatEndedTheProgram) {
    auto outcome = run("sh", {"-c", "kill -9 $$"});
    EXPECT_FALSE(outcome.exit.code);
    EXPECT_EQ(outcome.exit.signal, 9);
}

TEST(ProcessRunner, FailsToStartAMissingProgram) {
    ProcessRunner runner("lumabar-no-such-program");
    bool any_event = false;
    auto started =
        runner.start({}, CommandEvents{.on_stdout = {},
                                       .on_stderr = {},
                                       .on_close = [&](CommandExit) { any_event = true; },
                                       .on_error = [&](std::string) { any_event = true; }});
    ASSERT_FALSE(started.has_value());
    EXPECT_FALSE(started.error().text.empty());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(any_event);
}

} // namespace
