#include "fake_host.hpp"
#include "shell.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumabar::test {
namespace {

using Kind = host::TrayEvent::Kind;
using Calls = std::vector<std::string>;

// Every call the app and its windows saw, one line each.
Calls everything(FakeApp& app) {
    Calls lines;
    for (auto* window : app.windows())
        for (const auto& call : static_cast<FakeWindow*>(window)->calls)
            lines.push_back(std::string(window->label()) + " " + call);
    for (const auto& call : app.calls)
        lines.push_back("app " + call);
    return lines;
}

TEST(TrayMenu, SettingsThenQuitWithTheirAccelerators) {
    const auto items = tray_menu();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "show");
    EXPECT_EQ(items[0].title, "Settings");
    EXPECT_EQ(items[0].accelerator, "Cmd+Shift+P");
    EXPECT_EQ(items[1].id, "quit");
    EXPECT_EQ(items[1].title, "Quit");
    EXPECT_EQ(items[1].accelerator, "Cmd+Q");
}

TEST(TrayEvent, ClicksOnTheIconItselfDoNothing) {
    FakeApp app({"main", "mini", "settings"});
    for (auto kind : {Kind::IconClick, Kind::IconRightClick, Kind::IconDoubleClick})
        for (const auto* item : {"", "show", "quit"})
            handle_tray_event(app, {kind, item}); // an Exited escaping here fails the test
    EXPECT_EQ(everything(app), Calls{});
}

TEST(TrayEvent, SettingsShowsTheSettingsWindowWhereItIs) {
    FakeApp app({"main", "mini", "settings"});
    handle_tray_event(app, {Kind::MenuItemClick, "show"});
    EXPECT_EQ(everything(app), Calls{"settings show"});
    EXPECT_TRUE(app.at("settings").visible());
}

TEST(TrayEvent, QuitExitsWithZeroAndLeavesTheWindowsAlone) {
    FakeApp app({"main", "mini", "settings"});
    try {
        handle_tray_event(app, {Kind::MenuItemClick, "quit"});
        ADD_FAILURE() << "quit returned";
    } catch (const Exited& exited) {
        EXPECT_EQ(exited.code, 0);
    }
    EXPECT_EQ(everything(app), Calls{});
}

TEST(TrayEvent, WithoutASettingsWindowOrForAnotherItemNothingHappens) {
    FakeApp without({"main", "mini"});
    for (const auto* item : {"show", "quit"})
        handle_tray_event(without, {Kind::MenuItemClick, item});
    EXPECT_EQ(everything(without), Calls{});

    FakeApp with({"main", "mini", "settings"});
    for (const auto* item : {"", "Show", "settings", "relaunch"})
        handle_tray_event(with, {Kind::MenuItemClick, item});
    EXPECT_EQ(everything(with), Calls{});
}

TEST(SetupApp, FloatsWidgetAndBubbleAndHidesFromTheTaskbar) {
    FakeApp app({"main", "mini", "settings"});
    const auto done = setup_app(app);
    ASSERT_TRUE(done) << done.error().text;
    auto calls = everything(app);
    std::ranges::sort(calls);
    EXPECT_EQ(calls, (Calls{"app set_accessory_policy", "main float_on_all_workspaces",
                            "mini float_on_all_workspaces"}));
}

TEST(SetupApp, MissingWidgetOrBubbleFails) {
    for (const auto* missing : {"main", "mini"}) {
        SCOPED_TRACE(missing);
        std::vector<std::string> labels{"settings"};
        for (const auto* label : {"main", "mini"})
            if (std::string(label) != missing) labels.emplace_back(label);
        FakeApp app(labels);
        const auto done = setup_app(app);
        ASSERT_FALSE(done);
        EXPECT_NE(done.error().text.find(missing), std::string::npos) << done.error().text;
    }
}

} // namespace
} // namespace lumabar::test
