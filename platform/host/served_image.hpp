#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lumabar::host {

// Where the page is served from, by the host's own scheme.
inline constexpr std::string_view page_origin = "lumabar://localhost";
// The host serves the followed player's local artwork below this path, a new name for each
// image, so that an image the page has shown is never replaced under the same address.
inline constexpr std::string_view artwork_path = "/artwork/";

// An image the host holds for the page.
struct ServedImage {
    std::string content_type; // told from the bytes: image/png, image/jpeg, image/webp, image/gif
    std::shared_ptr<const std::string> bytes;
};

} // namespace lumabar::host
