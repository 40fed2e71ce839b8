#pragma once

#include "embedded_assets.hpp"
#include "platform/host/served_image.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string_view>

namespace lumabar::gtk {

// An image the host holds for the page, by its path under the page's origin; none for a path
// it does not serve now.
using ServedImages = std::function<std::optional<host::ServedImage>(std::string_view path)>;

// Serves the embedded page files under the app's own scheme, decompressed per request, and
// below host::artwork_path the images `images` gives; every answer carries the given
// Content-Security-Policy (none when empty).
void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets,
                          std::string_view content_security_policy, ServedImages images = nullptr);

} // namespace lumabar::gtk
