#include "platform/gtk/display_backend.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace lumabar::gtk {
namespace {

TEST(DisplayBackend, TheLayerShellWhereOfferedUnlessX11IsAskedFor) {
    const struct {
        std::optional<std::string_view> forced;
        bool offered;
        DisplayBackend chosen;
    } cases[] = {
        {std::nullopt, false, DisplayBackend::X11},
        {std::nullopt, true, DisplayBackend::LayerShell},
        {"", false, DisplayBackend::X11},
        {"", true, DisplayBackend::LayerShell},
        {"x11", false, DisplayBackend::X11},
        {"x11", true, DisplayBackend::X11},
        {"layer-shell", true, DisplayBackend::LayerShell},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forced.value_or("(unset)")) + (c.offered ? " offered" : ""));
        const auto chosen = pick_display_backend(c.forced, c.offered);
        ASSERT_TRUE(chosen) << chosen.error().text;
        EXPECT_EQ(*chosen, c.chosen);
    }
    const auto none = pick_display_backend("layer-shell", false);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text,
              "the layer shell was asked for, and the Wayland compositor offers none");
    const auto wrong = pick_display_backend("wayland", true);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text,
              "LUMABAR_BACKEND must be \"x11\" or \"layer-shell\", not \"wayland\"");
}

} // namespace
} // namespace lumabar::gtk
