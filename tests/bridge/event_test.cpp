#include "bridge_fixture.hpp"

namespace lumabar::test {
namespace {

using Pushes = std::vector<json>;

json event(const std::string& name, json payload) {
    return {{"kind", "event"}, {"event", name}, {"payload", std::move(payload)}};
}

class EventTest : public BridgeTest {
  protected:
    void listen(const char* label, const char* name, const char* cmd = "event.listen") {
        const auto reply = call(label, cmd, {{"event", name}});
        ASSERT_TRUE(reply) << reply.error().text;
        EXPECT_EQ(*reply, nullptr);
    }
    void emit(const char* label, const char* name, json args = json::object()) {
        args["event"] = name;
        const auto reply = call(label, "event.emit", std::move(args));
        ASSERT_TRUE(reply) << reply.error().text;
        EXPECT_EQ(*reply, nullptr);
    }
};

TEST_F(EventTest, ReachesEveryListenerTheSenderIncluded) {
    listen("main", "updateState:Mini");
    listen("mini", "updateState:Mini");
    listen("settings", "updateState:Widget");
    emit("mini", "updateState:Mini", {{"payload", {{"trigger", "click"}}}});
    emit("mini", "updateState:Mini");

    const Pushes both{event("updateState:Mini", {{"trigger", "click"}}),
                      event("updateState:Mini", nullptr)};
    EXPECT_EQ(pushes("main"), both);
    EXPECT_EQ(pushes("mini"), both);
    EXPECT_EQ(pushes("settings"), Pushes{});
}

TEST_F(EventTest, UnlistenStopsOnlyThatWindowAndName) {
    listen("main", "a");
    listen("main", "b");
    listen("mini", "a");
    listen("main", "a", "event.unlisten");
    listen("settings", "a", "event.unlisten"); // never listened: nothing to undo
    emit("settings", "a");
    emit("settings", "b");

    EXPECT_EQ(pushes("main"), Pushes{event("b", nullptr)});
    EXPECT_EQ(pushes("mini"), Pushes{event("a", nullptr)});
}

TEST_F(EventTest, NothingIsReplayedToLateListeners) {
    emit("mini", "updateState:Mini", {{"payload", 1}});
    listen("main", "updateState:Mini");
    EXPECT_EQ(pushes("main"), Pushes{});
    emit("mini", "updateState:Mini", {{"payload", 2}});
    EXPECT_EQ(pushes("main"), Pushes{event("updateState:Mini", 2)});
}

TEST_F(EventTest, UpdateCheckEventAsksTheUpdater) {
    listen("settings", "updater:check");
    emit("settings", "updater:checked");
    EXPECT_EQ(update_checks, 0);
    emit("settings", "updater:check");
    EXPECT_EQ(update_checks, 1);
    EXPECT_EQ(pushes("settings"), Pushes{event("updater:check", nullptr)});
}

TEST_F(EventTest, NamesOutsideLettersDigitsAndDashSlashColonUnderscoreAreRefused) {
    listen("main", "a/b-c_d:E9");
    emit("mini", "a/b-c_d:E9");
    ASSERT_EQ(pushes("main").size(), 1u);

    const std::string bad[] = {"",     "a b", "a.b",       "a\"b",
                               "a\nb", "<x>", "caf\u00e9", std::string("a\0b", 3)};
    for (const auto& name : bad) {
        SCOPED_TRACE(json(name).dump());
        for (const auto* cmd : {"event.listen", "event.unlisten", "event.emit"})
            EXPECT_NE(refusal("main", cmd, {{"event", name}}).find("invalid event name"),
                      std::string::npos);
    }
}

} // namespace
} // namespace lumabar::test
