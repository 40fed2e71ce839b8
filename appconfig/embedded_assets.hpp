#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumabar {

// One page file, stored Brotli-compressed inside the executable.
struct EmbeddedAsset {
    std::string_view path; // request path, e.g. "/index.html"
    std::string_view mime;
    std::span<const std::uint8_t> brotli;
    std::size_t size; // decompressed size
};

// The table the build generated from the page; which one is linked decides the page.
std::span<const EmbeddedAsset> embedded_assets();

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// Decompressed each time it is served, so only the compressed bytes stay resident.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

} // namespace lumabar
