#include "bridge_fixture.hpp"

namespace lumabar::test {
namespace {

using Args = std::vector<std::string>;
using Pushes = std::vector<json>;

const std::string track_script = R"(tell application "Spotify" to {artwork url of current track})";
const std::string play_script = R"(tell application "Spotify" to play)";

json spawn(std::int64_t id, const std::string& name, json args) {
    return {{"id", id}, {"name", name}, {"args", std::move(args)}, {"sidecar", false}};
}

json line(std::int64_t id, const char* type, const std::string& data) {
    return {{"kind", "command"}, {"id", id}, {"type", type}, {"data", data}};
}

class CommandTest : public BridgeTest {
  protected:
    FakeRunner& osascript() { return runners.runners["osascript"]; }

    // Starts a command from `label` and gives its events, as the runner received them.
    host::CommandEvents start(const char* label, std::int64_t id) {
        const auto reply =
            call(label, "command.spawn", spawn(id, "get-track", {"-e", track_script}));
        EXPECT_TRUE(reply) << reply.error().text;
        EXPECT_FALSE(osascript().runs.empty());
        return osascript().runs.back().events;
    }
};

TEST_F(CommandTest, ScopedCommandRunsItsProgramWithTheCheckedArguments) {
    const auto reply = call("main", "command.spawn", spawn(0, "get-track", {"-e", track_script}));
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(*reply, nullptr);
    EXPECT_EQ(runners.asked, Args{"osascript"});
    ASSERT_EQ(osascript().runs.size(), 1u);
    EXPECT_EQ(osascript().runs[0].args, (Args{"-e", track_script}));

    ASSERT_TRUE(call("main", "command.spawn", spawn(1, "open-spotify", {"-a", "Spotify", "x"})));
    EXPECT_EQ(runners.asked, (Args{"osascript", "open"}));
    ASSERT_EQ(runners.runners["open"].runs.size(), 1u);
    EXPECT_EQ(runners.runners["open"].runs[0].args, (Args{"-a", "Spotify"}));
}

TEST_F(CommandTest, RefusedCommandsNeverReachARunner) {
    // The value's pattern is the entry's own; its text is the configuration's.
    const std::string pattern =
        std::string(std::get<ValidatedArg>(app_config().command_scope[2].args[1]).pattern);
    const std::string missing_1 = "Scoped command argument at position 1 must match regex "
                                  "validation " +
                                  pattern + " but it was not found";
    const std::string invalid_1 =
        "Scoped command argument at position 1 was found, but failed regex validation " + pattern;
    const std::string unexpected = "Scoped command play received arguments in an unexpected format";
    const struct {
        const char* what;
        json request;
        std::string refusal;
    } cases[] = {
        {"unknown name", spawn(1, "rm", {"-rf", "/"}), "Scoped command rm not found"},
        {"sidecar",
         {{"id", 1}, {"name", "play"}, {"args", {"-e", "x"}}, {"sidecar", true}},
         "The scoped command was called with the improper sidecar flag set"},
        {"args as one text", spawn(1, "play", "-e x"), unexpected},
        {"args left out", {{"id", 1}, {"name", "play"}, {"sidecar", false}}, unexpected},
        {"args not all texts", spawn(1, "play", {"-e", 5}), unexpected},
        {"args an object", spawn(1, "play", {{"0", "-e"}, {"1", "x"}}), unexpected},
        {"position 1 missing", spawn(1, "play", {"-e"}), missing_1},
        {"position 1 blank", spawn(1, "play", {"-e", " \t"}), invalid_1},
        {"another application told", spawn(1, "play", {"-e", R"(tell application "mpv" to play)"}),
         invalid_1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal("main", "command.spawn", c.request), c.refusal);
    }
    EXPECT_TRUE(runners.runners.empty());
}

TEST_F(CommandTest, OutputReachesTheSenderInOrderWithItsId) {
    auto first = start("mini", 7);
    auto second = start("mini", 8);
    first.on_stdout("line one");
    second.on_stderr("oops");
    first.on_stderr("warning");
    first.on_stdout("");
    first.on_close({.code = 0, .signal = std::nullopt});
    second.on_close({.code = std::nullopt, .signal = 9});

    const Pushes expected{
        line(7, "stdout", "line one"),
        line(8, "stderr", "oops"),
        line(7, "stderr", "warning"),
        line(7, "stdout", ""),
        {{"kind", "command"},
         {"id", 7},
         {"type", "close"},
         {"data", {{"code", 0}, {"signal", nullptr}}}},
        {{"kind", "command"},
         {"id", 8},
         {"type", "close"},
         {"data", {{"code", nullptr}, {"signal", 9}}}},
    };
    EXPECT_EQ(pushes("mini"), expected);
    EXPECT_EQ(pushes("main"), Pushes{});
    EXPECT_EQ(pushes("settings"), Pushes{});
}

TEST_F(CommandTest, FailureWhileRunningIsPushedAsError) {
    start("main", 3).on_error("osascript: killed");
    EXPECT_EQ(pushes("main"), Pushes{line(3, "error", "osascript: killed")});
    EXPECT_EQ(pushes("mini"), Pushes{});
}

TEST_F(CommandTest, OutputThatIsNotUtf8StillArrives) {
    start("main", 4).on_stdout("caf\xe9");
    ASSERT_EQ(pushes("main").size(), 1u);
    EXPECT_EQ(pushes("main")[0]["data"], "caf\uFFFD");
}

TEST_F(CommandTest, StartFailureIsTheReply) {
    osascript().start_error = "cannot run osascript: No such file or directory";
    const auto reply = call("main", "command.spawn", spawn(5, "play", {"-e", play_script}));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, "cannot run osascript: No such file or directory");
    EXPECT_EQ(osascript().attempts, (std::vector<Args>{{"-e", play_script}}));
    EXPECT_EQ(pushes("main"), Pushes{});
}

} // namespace
} // namespace lumabar::test
