#include "platform/host/placement.hpp"

#include <gtest/gtest.h>

namespace lumabar::host {
namespace {

TEST(Placement, TheTopRightCornerAtTheOffsetTheWholeWindowInTheWorkArea) {
    // A 1280 x 800 monitor right of another, with a 30 px panel at its top.
    const Rect area{1920, 30, 1280, 770};
    const struct {
        Offset offset;
        int width, height;
        Point top_left;
    } cases[] = {
        {{0, 0}, 105, 110, {3095, 30}},      // the top right
        {{300, 200}, 105, 110, {2795, 230}}, // where the user put it
        {{300, 200}, 400, 520, {2500, 230}}, // the widget, from the same corner
        {{1200, 0}, 400, 520, {1920, 30}},   // too far left: kept in
        {{0, 700}, 400, 520, {2800, 280}},   // too low: kept in
        {{-50, -50}, 105, 110, {3095, 30}},  // beyond the corner: kept in
        {{0, 0}, 1400, 900, {1920, 30}},     // larger than the area: its top-left stays in
    };
    for (const auto& c : cases) {
        const Point at = top_left_for(area, c.width, c.height, c.offset);
        EXPECT_EQ(at, c.top_left) << c.offset.right << "," << c.offset.top;
        // Where it was not kept in, the offset reads back as it was given.
        if (at.x + c.width == area.x + area.width - c.offset.right) {
            EXPECT_EQ(offset_of(area, c.width, at).right, c.offset.right);
        }
    }
    EXPECT_EQ(offset_of(area, 105, {2795, 230}), (Offset{300, 200}));
}

} // namespace
} // namespace lumabar::host
