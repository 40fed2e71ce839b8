#pragma once

#include <string>

namespace lumabar::gtk {

// For benchmarks that judge the widget's animations frame by frame: with $LUMABAR_FRAME_MARK
// set, the main window's page paints the widget box's size, in the same frame as the box, as
// two 8 x 4 px colours at a fixed place inside the box. A screenshot then tells the box's size
// at the moment it shows, whatever the delay between the page and the screen. Each colour is
// rgb(128 | v >> 8, v & 255, 165) for v the size in quarter pixels, width left, height right.
inline constexpr const char* frame_mark_variable = "LUMABAR_FRAME_MARK";

// The script to run in each page after its start-up script; empty without the variable.
std::string frame_mark_script();

} // namespace lumabar::gtk
