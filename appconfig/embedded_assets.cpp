#include "embedded_assets.hpp"

#include <brotli/decode.h>

namespace lumabar {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
    for (const auto& asset : table)
        if (asset.path == path) return &asset;
    return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string out(asset.size, '\0');
    std::size_t decoded = out.size();
    auto status = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
        return fail("embedded asset " + std::string(asset.path) + " is corrupt");
    return out;
}

} // namespace lumabar
