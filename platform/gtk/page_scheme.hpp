#pragma once

#include "embedded_assets.hpp"

#include <webkit2/webkit2.h>

#include <string_view>

namespace lumabar::gtk {

// Serves the embedded page files under the app's own scheme, decompressed per request, each with
// the given Content-Security-Policy (none when empty).
void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets,
                          std::string_view content_security_policy);

} // namespace lumabar::gtk
