// lumabar-osascript -e SCRIPT: the in-process script runner behind a command line, for
// debugging and benchmarks. Prints and exits as osascript would.
#include "platform/runners/osascript_runner.hpp"

#include <glib.h>

#include <cstdio>

int main(int argc, char** argv) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int code = 1;
    lumabar::runners::OsascriptRunner runner;
    lumabar::host::CommandEvents events;
    events.on_stdout = [](std::string line) { std::printf("%s\n", line.c_str()); };
    events.on_stderr = [](std::string line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    events.on_close = [&](lumabar::host::CommandExit exit) {
        code = exit.code.value_or(1);
        g_main_loop_quit(loop);
    };
    events.on_error = [&](std::string text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        g_main_loop_quit(loop);
    };
    if (auto started = runner.start({argv + 1, argv + argc}, events); !started) {
        std::fprintf(stderr, "%s\n", started.error().text.c_str());
        return 1;
    }
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return code;
}
