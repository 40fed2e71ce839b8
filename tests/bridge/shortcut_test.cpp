#include "bridge_fixture.hpp"

#include <algorithm>

namespace lumabar::test {
namespace {

using Pushes = std::vector<json>;
using Calls = std::vector<std::string>;

const std::string accel = "CommandOrControl+Shift+Space";

json shortcut(const std::string& accelerator) {
    return {{"kind", "shortcut"}, {"accelerator", accelerator}};
}

class ShortcutTest : public BridgeTest {
  protected:
    Result<json> reg(const char* label, const std::string& accelerator) {
        return call(label, "shortcut.register", {{"accelerator", accelerator}});
    }
    json registered(const std::string& accelerator) {
        return call("settings", "shortcut.isRegistered", {{"accelerator", accelerator}})
            .value_or("refused");
    }
};

TEST_F(ShortcutTest, PressReachesTheRegisteringWindow) {
    EXPECT_EQ(registered(accel), false);
    const auto reply = reg("mini", accel);
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(*reply, nullptr);
    EXPECT_EQ(registered(accel), true);

    app.press(accel);
    app.press(accel);
    EXPECT_EQ(pushes("mini"), (Pushes{shortcut(accel), shortcut(accel)}));
    EXPECT_EQ(pushes("main"), Pushes{});
    EXPECT_EQ(pushes("settings"), Pushes{});
}

// A desktop portal answers later: the page's request waits for it, and no other is taken meanwhile.
TEST_F(ShortcutTest, ARegistrationWaitsForTheDesktopsAnswer) {
    app.hold_shortcut_answers = true;
    const std::string message =
        json{{"cmd", "shortcut.register"}, {"args", {{"accelerator", accel}}}}.dump();
    std::vector<Result<std::string>> replies;
    bridge.handle(app.at("mini"), message, [&](Result<std::string> r) { replies.push_back(r); });
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(registered(accel), false);
    bridge.handle(app.at("main"), message, [&](Result<std::string> r) { replies.push_back(r); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].error().text, "shortcut already registered: " + accel);

    ASSERT_EQ(app.held_answers.size(), 1u);
    app.held_answers[0]();
    ASSERT_EQ(replies.size(), 2u);
    ASSERT_TRUE(replies[1]) << replies[1].error().text;
    EXPECT_EQ(*replies[1], "null");
    EXPECT_EQ(registered(accel), true);
    app.press(accel);
    EXPECT_EQ(pushes("mini"), Pushes{shortcut(accel)});
}

TEST_F(ShortcutTest, SecondRegistrationIsRefusedFromAnyWindow) {
    ASSERT_TRUE(reg("mini", accel));
    for (const auto* label : {"mini", "main"})
        EXPECT_EQ(refusal(label, "shortcut.register", {{"accelerator", accel}}),
                  "shortcut already registered: " + accel);
    EXPECT_EQ(app.calls, Calls{"register_shortcut " + accel});
}

TEST_F(ShortcutTest, KeyTheDesktopRefusesStaysUnregistered) {
    app.refuse_shortcuts = true;
    const auto reply = reg("mini", accel);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, "cannot grab " + accel);
    EXPECT_EQ(registered(accel), false);

    app.refuse_shortcuts = false;
    EXPECT_TRUE(reg("mini", accel));
}

// A key every program needs is never taken from them: the host asks what the page's recorder
// asks, a modifier other than Shift or a function key.
TEST_F(ShortcutTest, ABareKeyIsRefusedBeforeTheDesktopIsAsked) {
    app.desktop = {host::Desktop::Gnome, true};
    for (const std::string bare : {"a", "Return", "Tab", "Space", "Shift+A", "Shift+Escape"}) {
        SCOPED_TRACE(bare);
        const std::string why = "a shortcut needs Ctrl, Alt or Super, or a function key: " + bare;
        EXPECT_EQ(refusal("mini", "shortcut.register", {{"accelerator", bare}}), why);
        EXPECT_EQ(refusal("settings", "shortcut.addToDesktop", {{"accelerator", bare}}), why);
        EXPECT_EQ(registered(bare), false);
    }
    EXPECT_EQ(app.calls, Calls{});
    for (const std::string taken : {"F5", "Shift+F12", "Alt+A", "Super+Space", "Ctrl+Return"}) {
        SCOPED_TRACE(taken);
        EXPECT_TRUE(reg("main", taken));
    }
}

TEST_F(ShortcutTest, UnregisterAllReleasesEveryKeyAtTheApp) {
    ASSERT_TRUE(reg("mini", accel));
    ASSERT_TRUE(reg("main", "Alt+P"));
    app.calls.clear();
    ASSERT_TRUE(call("settings", "shortcut.unregisterAll"));

    auto released = app.calls;
    std::ranges::sort(released);
    EXPECT_EQ(released, (Calls{"unregister_shortcut Alt+P", "unregister_shortcut " + accel}));
    EXPECT_TRUE(app.shortcuts.empty());
    EXPECT_EQ(registered(accel), false);
    EXPECT_EQ(registered("Alt+P"), false);
    EXPECT_TRUE(reg("main", accel));
}

TEST_F(ShortcutTest, TheDesktopsOwnKeyboardSettingsAreOfferedOnlyWhereTheyCanBeWritten) {
    EXPECT_EQ(*call("settings", "shortcut.desktop"),
              (json{{"desktop", "other"}, {"canAdd", false}}));
    EXPECT_EQ(refusal("settings", "shortcut.addToDesktop", {{"accelerator", accel}}),
              "this desktop's keyboard settings cannot be changed from here");

    app.desktop = {host::Desktop::Gnome, true};
    EXPECT_EQ(*call("settings", "shortcut.desktop"),
              (json{{"desktop", "gnome"}, {"canAdd", true}}));
    ASSERT_TRUE(call("settings", "shortcut.addToDesktop", {{"accelerator", accel}}));
    EXPECT_EQ(app.calls, Calls{"add_toggle_key " + accel});
}

} // namespace
} // namespace lumabar::test
