#include "placement.hpp"

#include <algorithm>

namespace lumabar::host {

Point top_left_for(const Rect& work_area, int width, int height, Offset offset) {
    const int right_end = work_area.x + work_area.width;
    // Too wide or too tall for the area: its top-left corner stays in.
    const int x =
        std::max(work_area.x, std::min(right_end - offset.right - width, right_end - width));
    const int y = std::max(
        work_area.y, std::min(work_area.y + offset.top, work_area.y + work_area.height - height));
    return {x, y};
}

Offset offset_of(const Rect& work_area, int width, Point top_left) {
    return {work_area.x + work_area.width - (top_left.x + width), top_left.y - work_area.y};
}

} // namespace lumabar::host
