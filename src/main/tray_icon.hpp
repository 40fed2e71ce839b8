#pragma once

#include <cstdint>
#include <span>

namespace lumabar {

// icons/icon.png, read when the program is built.
std::span<const std::uint8_t> tray_icon_png();

} // namespace lumabar
