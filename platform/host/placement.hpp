#pragma once

#include "platform/host/window.hpp"

namespace lumabar::host {

// Where a window of this size stands (its top-left corner, in screen coordinates) with its
// top-right corner `offset` in from the work area's, the whole window kept inside the area.
Point top_left_for(const Rect& work_area, int width, int height, Offset offset);

// The offset of a window of this width whose top-left corner stands at `top_left`.
Offset offset_of(const Rect& work_area, int width, Point top_left);

} // namespace lumabar::host
