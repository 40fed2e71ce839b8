// CPU cost of one now-playing query: the in-process script engine (many queries over one
// cached bus connection) against one `playerctl metadata` process per query, on the same mpv
// player in the same run. Needs a session bus (run-bench gives it a private one).
#include "platform/runners/osascript_runner.hpp"
#include "temp_dir.hpp"
#include "tests/mpris/mpv_process.hpp"
#include "tests/mpris/test_audio.hpp"
#include "tests/support/run_loop.hpp"

#include <gio/gio.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

using namespace lumabar;
using runners::OsascriptRunner;

namespace {

constexpr int engine_queries = 2000;
constexpr int playerctl_runs = 100;

const std::string now_playing =
    "tell application \"mpv\" to {artist of current track & \";\", artwork url of current track "
    "& \";\", id of current track & \";\", repeating & \";\", shuffling & \";\", player state & "
    "\";\", name of current track}";

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One query as the host runs it: started, then the main loop sleeps until the command ends.
bool query_once(OsascriptRunner& runner, GMainLoop* loop) {
    bool printed = false;
    int code = -1;
    lumabar::host::CommandEvents events;
    events.on_stdout = [&](std::string) { printed = true; };
    events.on_close = [&](lumabar::host::CommandExit exit) {
        code = exit.code.value_or(-1);
        g_main_loop_quit(loop);
    };
    if (!runner.start({"-e", now_playing}, events)) return false;
    g_main_loop_run(loop);
    return printed && code == 0;
}

bool run_playerctl() {
    const gchar* argv[] = {"playerctl", "--player=mpv", "metadata", nullptr};
    GSubprocess* p =
        g_subprocess_newv(argv,
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                          nullptr);
    if (!p) return false;
    gchar* out = nullptr;
    const bool ok = g_subprocess_communicate_utf8(p, nullptr, nullptr, &out, nullptr, nullptr) &&
                    g_subprocess_get_successful(p) && out &&
                    std::string(out).find("Alpha") != std::string::npos;
    g_free(out);
    g_object_unref(p);
    return ok;
}

} // namespace

int main() {
    const auto plugin = mpris::testing::mpv_mpris_plugin();
    gchar* playerctl = g_find_program_in_path("playerctl");
    if (!plugin || !playerctl || !g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr,
                     "osascript_bench: needs mpv, mpv-mpris, playerctl and a session bus\n");
        return 1;
    }
    g_free(playerctl);

    lumabar::test::TempDir folder;
    std::vector<std::string> files;
    for (const char* title : {"Alpha", "Beta"}) {
        files.push_back((folder.path() / (std::string(title) + ".wav")).string());
        mpris::testing::write_tone_wav(files.back(), title, "Artist", 120);
    }
    mpris::testing::MpvProcess mpv(*plugin, files);
    OsascriptRunner runner;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const auto query = [&] { return query_once(runner, loop); };
    if (!lumabar::testing::poll_until(query)) {
        std::fprintf(stderr, "osascript_bench: mpv did not come up on the bus\n");
        return 1;
    }
    for (int i = 0; i < 50; ++i)
        query(); // warm up the connection and caches

    const double engine_start = cpu_seconds(RUSAGE_SELF);
    for (int i = 0; i < engine_queries; ++i)
        if (!query()) {
            std::fprintf(stderr, "osascript_bench: a query printed nothing\n");
            return 1;
        }
    const double engine = (cpu_seconds(RUSAGE_SELF) - engine_start) / engine_queries;

    const double self_start = cpu_seconds(RUSAGE_SELF);
    const double children_start = cpu_seconds(RUSAGE_CHILDREN);
    for (int i = 0; i < playerctl_runs; ++i)
        if (!run_playerctl()) {
            std::fprintf(stderr, "osascript_bench: playerctl failed\n");
            return 1;
        }
    const double children = (cpu_seconds(RUSAGE_CHILDREN) - children_start) / playerctl_runs;
    const double spawning = (cpu_seconds(RUSAGE_SELF) - self_start) / playerctl_runs;
    mpv.stop();
    g_main_loop_unref(loop);

    std::printf("now-playing query, CPU time (user+sys) per query:\n");
    std::printf("  script engine, in process, %d queries on one connection: %8.1f us\n",
                engine_queries, engine * 1e6);
    std::printf("  playerctl metadata, its process:                         %8.1f us\n",
                children * 1e6);
    std::printf("  playerctl metadata, its process and our spawning of it:  %8.1f us\n",
                (children + spawning) * 1e6);
    std::printf("  the engine is %.1fx cheaper (%.1fx counting the process alone)\n",
                (children + spawning) / engine, children / engine);
    return 0;
}
