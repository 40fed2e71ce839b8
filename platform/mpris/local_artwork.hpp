#pragma once

#include "platform/host/served_image.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumabar::mpris {

// What the page can make of a player's mpris:artUrl.
enum class ArtworkSource {
    None,    // empty: the player has no artwork
    Web,     // https: the page loads it as it is
    Local,   // file: or data: the host reads the image and serves it under the page's scheme
    Refused, // anything else (http:, other schemes, text that is no address)
};
ArtworkSource artwork_source(std::string_view url);

// The largest image the host reads and serves; embedded art runs to a few MiB.
inline constexpr std::size_t artwork_size_cap = std::size_t{10} << 20;

// The image behind a file: or data: address, when there is one: a regular file on this machine
// (its path's percent escapes decoded) or the inline data, at most `cap` bytes, whose bytes are
// PNG, JPEG, WebP or GIF whatever the name or the declared type says. Waits on the file system:
// never call it on the main loop.
std::optional<host::ServedImage> load_local_artwork(std::string_view url,
                                                    std::size_t cap = artwork_size_cap);

// The same on a worker thread; `done` gets the image on the calling thread's main context.
void read_local_artwork(std::string url,
                        std::function<void(std::optional<host::ServedImage>)> done);
using ArtworkReader =
    std::function<void(std::string, std::function<void(std::optional<host::ServedImage>)>)>;

// How long the now-playing record waits for a local image before it goes out without it.
inline constexpr unsigned artwork_wait_ms = 1000;

} // namespace lumabar::mpris
