#pragma once

#include "embedded_assets.hpp"

#include <webkit2/webkit2.h>

namespace lumabar::gtk {

// Serves the embedded page files under the app's own scheme, decompressed per request.
void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets);

} // namespace lumabar::gtk
