#include "bridge_fixture.hpp"

#include <fstream>

namespace lumabar::test {
namespace {

// State that a wrongly served request would visibly change.
class RequestTest : public BridgeTest {
  protected:
    RequestTest() {
        EXPECT_TRUE(call("main", "event.listen", {{"event", "ping"}}));
        std::ofstream(file("app.conf")) << "old";
    }
};

TEST_F(RequestTest, MalformedMessagesAreRefused) {
    const struct {
        std::string message;
        std::string reason;
    } cases[] = {
        {"", "not JSON"},
        {"{", "not JSON"},
        {R"({"cmd":"window.show"} x)", "not JSON"},
        {"{\"cmd\":\"window.show\",\"args\":{\"x\":\"\xff\"}}", "not JSON"},
        {"42", "expected {cmd, args}"},
        {"null", "expected {cmd, args}"},
        {R"(["window.show"])", "expected {cmd, args}"},
        {R"("window.show")", "expected {cmd, args}"},
        {R"({"args":{}})", "expected {cmd, args}"},
        {R"({"cmd":5})", "expected {cmd, args}"},
        {R"({"cmd":"window.show","args":[]})", "window.show: args must be an object"},
        {R"({"cmd":"window.show","args":"x"})", "window.show: args must be an object"},
        {R"({"cmd":"window.shows"})", "unknown command: window.shows"},
        {R"({"cmd":"Window.show"})", "unknown command: Window.show"},
        {R"({"cmd":""})", "unknown command: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto text = refusal("mini", c.message);
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

TEST_F(RequestTest, MissingOrMistypedArgumentsAreRefused) {
    const struct {
        std::string cmd;
        json args;
        std::string reason;
    } cases[] = {
        {"window.setIgnoreCursorEvents", json::object(), "missing argument ignore"},
        {"window.setIgnoreCursorEvents", {{"ignore", "true"}}, "ignore must be a boolean"},
        {"window.setIgnoreCursorEvents", {{"ignore", 1}}, "ignore must be a boolean"},
        {"window.setInputRegion", {{"x", 0}, {"y", 0}, {"width", 10}}, "missing argument height"},
        {"window.setInputRegion",
         {{"x", 0.5}, {"y", 0}, {"width", 10}, {"height", 10}},
         "x must be an integer"},
        {"window.setInputRegion",
         {{"x", -1}, {"y", 0}, {"width", 10}, {"height", 10}},
         "x must be 0 to 32768"},
        {"window.setInputRegion",
         {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 1 << 20}},
         "height must be 0 to 32768"},
        {"positioner.moveWindow", json::object(), "missing argument position"},
        {"positioner.moveWindow", {{"position", 0}}, "position must be a string"},
        {"event.emit", {{"payload", 1}}, "missing argument event"},
        {"event.emit", {{"event", 7}}, "event must be a string"},
        {"event.listen", {{"event", nullptr}}, "event must be a string"},
        {"fs.readTextFile", {{"path", json::array({"app.conf"})}}, "path must be a string"},
        {"fs.writeTextFile", {{"path", "app.conf"}}, "missing argument contents"},
        {"fs.writeTextFile",
         {{"path", "app.conf"}, {"contents", {{"a", 1}}}},
         "contents must be a string"},
        {"fs.writeTextFile", {{"contents", "new"}}, "missing argument path"},
        {"command.spawn",
         {{"id", "1"}, {"name", "play"}, {"args", {"-e", "x"}}, {"sidecar", false}},
         "id must be an integer"},
        {"command.spawn",
         {{"id", 1.5}, {"name", "play"}, {"args", {"-e", "x"}}, {"sidecar", false}},
         "id must be an integer"},
        {"command.spawn",
         {{"id", -1}, {"name", "play"}, {"args", {"-e", "x"}}, {"sidecar", false}},
         "id must not be negative"},
        {"command.spawn",
         {{"id", 1}, {"args", {"-e", "x"}}, {"sidecar", false}},
         "missing argument name"},
        {"command.spawn",
         {{"id", 1}, {"name", "play"}, {"args", {"-e", "x"}}},
         "missing argument sidecar"},
        {"command.spawn",
         {{"id", 1}, {"name", "play"}, {"args", {"-e", "x"}}, {"sidecar", "false"}},
         "sidecar must be a boolean"},
        {"shortcut.register", {{"accelerator", 1}}, "accelerator must be a string"},
        {"shortcut.isRegistered", json::object(), "missing argument accelerator"},
        {"process.exit", json::object(), "missing argument code"},
        {"process.exit", {{"code", "0"}}, "code must be an integer"},
        {"process.exit", {{"code", 0.5}}, "code must be an integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd + " " + c.args.dump());
        const auto text = refusal("mini", c.cmd, c.args);
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

TEST_F(RequestTest, MessagesOverOneMebibyteAreRefusedUnread) {
    const std::string head = R"({"cmd":"event.emit","args":{"event":"ping","payload":")";
    const std::string tail = R"("}})";
    auto message_of = [&](std::size_t size) {
        return head + std::string(size - head.size() - tail.size(), 'a') + tail;
    };
    EXPECT_EQ(refusal("mini", message_of((1 << 20) + 1)), "request too large");

    ASSERT_TRUE(send("mini", message_of(1 << 20)));
    ASSERT_EQ(pushes("main").size(), 1u);
    EXPECT_EQ(pushes("main")[0]["payload"].get<std::string>().size(),
              (1u << 20) - head.size() - tail.size());
}

TEST_F(RequestTest, DeepNestingIsRefusedBeforeParsing) {
    auto nested = [](int depth, const std::string& inner) {
        return R"({"cmd":"event.emit","args":{"event":"ping","payload":)" +
               std::string(depth, '[') + inner + std::string(depth, ']') + "}}";
    };
    // The message itself takes two levels; brackets inside strings do not count.
    ASSERT_TRUE(send("mini", nested(62, R"("[[[[{{{{\"[[")")));
    EXPECT_EQ(pushes("main").size(), 1u);
    EXPECT_EQ(refusal("mini", nested(63, "")), "request nested too deeply");
    // Deep enough to crash a recursive copy or print, yet under the size limit.
    EXPECT_EQ(refusal("mini", nested(400000, "")), "request nested too deeply");
}

} // namespace
} // namespace lumabar::test
