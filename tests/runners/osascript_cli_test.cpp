// lumabar-osascript as a program: what it prints and how it exits, against the fake player.
#include "tests/mpris/fake_mpris_player.hpp"
#include "tests/support/run_loop.hpp"

#include <gtest/gtest.h>

namespace lumabar::runners {
namespace {

// The exit code of -1 marks a program that never started or did not exit by itself, so such a run
// equals none of the expected ones.
struct ProgramRun {
    std::string out;
    std::string err;
    int exit_code = -1;
};

// Runs the program while the main loop keeps serving the in-process fake player.
ProgramRun run_program(const std::vector<std::string>& args) {
    std::vector<const gchar*> argv{LUMABAR_OSASCRIPT_CLI};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    // g_subprocess_newv finds the end of the arguments by this null. The other pointers borrow
    // from args, which outlives the call.
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process =
        g_subprocess_newv(argv.data(),
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDERR_PIPE),
                          &error);
    if (!process) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    // Filled in by the callback through a plain pointer to this stack frame, so the function must
    // not return before the callback has run.
    struct Pending {
        bool done = false;
        gchar* out = nullptr;
        gchar* err = nullptr;
    } pending;
    // A blocking call here would stop the main loop, and the program would wait for a player that
    // cannot answer it.
    g_subprocess_communicate_utf8_async(
        process, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            // Both texts now belong to this function, which frees them below. On failure they stay
            // null and are read as empty.
            g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &p->out, &p->err,
                                                 nullptr);
            p->done = true;
        },
        &pending);
    // communicate ends when both pipes close; the exit status needs the child reaped too.
    lumabar::testing::iterate_until([&] { return pending.done; });
    g_subprocess_wait(process, nullptr, nullptr);
    // GLib allows asking for the exit status only after a normal exit, so a program ended by a
    // signal gets -1.
    ProgramRun run{pending.out ? pending.out : "", pending.err ? pending.err : "",
                   g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process)
                                                       : -1};
    g_free(pending.out);
    g_free(pending.err);
    g_object_unref(process);
    return run;
}

// The arguments of one run and everything it should leave behind: standard output, standard error
// and exit code, in that order.
struct Expected {
    std::vector<std::string> args;
    ProgramRun run;
};

class OsascriptProgram : public ::testing::TestWithParam<Expected> {
  protected:
    void SetUp() override {
        spotify.state.track = mpris::testing::FakeTrack{
            "/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC", true,     "Some Title", {"Some Artist"},
            "https://i.scdn.co/image/ab67616d0000b273",  215373000};
    }
    // A member of the fixture, so each case gets a fresh player and a playpause in one cannot
    // affect the next.
    mpris::testing::FakeMprisPlayer spotify{"spotify"};
};

TEST_P(OsascriptProgram, PrintsAndExitsAsOsascript) {
    const auto run = run_program(GetParam().args);
    EXPECT_EQ(run.out, GetParam().run.out);
    EXPECT_EQ(run.err, GetParam().run.err);
    EXPECT_EQ(run.exit_code, GetParam().run.exit_code);
}

// 30 characters long, so an error at the end of "name of", 7 more, is reported at 37:37.
const std::string tell = "tell application \"Spotify\" to ";

// With two -e statements only the result of the last one is printed, and a command without a
// result prints nothing, not even an empty line. Errors go to standard error with exit code 1,
// while standard output stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cli, OsascriptProgram,
    ::testing::Values(
        Expected{{"-e", tell + "{artwork url of current track}"},
                 {"https://i.scdn.co/image/ab67616d0000b273\n", "", 0}},
        Expected{{"-e", tell + "name of current track", "-e", tell + "artist of current track"},
                 {"Some Artist\n", "", 0}},
        Expected{{"-e", tell + "playpause"}, {"", "", 0}},
        Expected{{"-e", tell + "name of"},
                 {"",
                  "37:37: syntax error: Expected \u201Ccurrent\u201D but found end of script. "
                  "(-2741)\n",
                  1}},
        Expected{{"-e", "tell application \"Nothing\" to next track"},
                 {"",
                  "30:40: execution error: Nothing got an error: Application isn't running. "
                  "(-600)\n",
                  1}},
        Expected{{}, {"", "usage: osascript -e statement [-e statement ...]\n", 1}}));

} // namespace
} // namespace lumabar::runners
