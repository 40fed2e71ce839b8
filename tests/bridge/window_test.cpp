#include "bridge_fixture.hpp"

namespace lumabar::test {
namespace {

using Calls = std::vector<std::string>;

TEST_F(BridgeTest, WindowOperationsActOnTheSenderOnly) {
    const struct {
        std::string cmd;
        json args;
        std::string call;
    } cases[] = {
        {"window.show", json::object(), "show"},
        {"window.hide", json::object(), "hide"},
        {"window.setFocus", json::object(), "set_focus"},
        {"window.setIgnoreCursorEvents", {{"ignore", true}}, "set_ignore_cursor_events true"},
        {"window.setIgnoreCursorEvents", {{"ignore", false}}, "set_ignore_cursor_events false"},
        {"window.setInputRegion",
         {{"x", 45}, {"y", 15}, {"width", 330}, {"height", 200}},
         "set_input_region 45 15 330 200"},
        {"window.startDragging", json::object(), "start_dragging"},
        {"positioner.moveWindow", {{"position", "TopRight"}}, "place 0 0"},
        {"positioner.moveWindow", {{"position", "Center"}}, "move_to Center"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd + " " + c.args.dump());
        for (const auto* sender : {"main", "mini", "settings"}) {
            for (auto* window : app.windows())
                static_cast<FakeWindow*>(window)->calls.clear();
            const auto reply = call(sender, c.cmd, c.args);
            ASSERT_TRUE(reply) << reply.error().text;
            EXPECT_EQ(*reply, nullptr);
            for (const auto* label : {"main", "mini", "settings"})
                EXPECT_EQ(app.at(label).calls,
                          label == std::string(sender) ? Calls{c.call} : Calls{})
                    << label;
        }
    }
}

TEST_F(BridgeTest, WindowLabelIsTheSendersOwn) {
    for (const auto* sender : {"main", "mini", "settings"}) {
        const auto reply = call(sender, "window.label");
        ASSERT_TRUE(reply) << reply.error().text;
        EXPECT_EQ(*reply, sender);
    }
}

TEST_F(BridgeTest, UnknownScreenPositionIsRefused) {
    for (const auto* position : {"BottomLeft", "topright", "center", ""})
        EXPECT_EQ(refusal("mini", "positioner.moveWindow", {{"position", position}}),
                  "unknown position: " + std::string(position));
}

} // namespace
} // namespace lumabar::test
