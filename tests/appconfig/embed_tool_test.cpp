// The build tool's round trip on a small page of its own: files in, the same bytes served out.
#include "embedded_assets.hpp"
#include "file_bytes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace lumabar {
namespace {

namespace fs = std::filesystem;

TEST(EmbedTool, TableHoldsEveryFileUnderItsRequestPath) {
    const fs::path page = LUMABAR_EMBED_FIXTURE;
    // Unknown extensions fall back to a neutral type; an empty file is still an entry.
    const std::map<std::string, std::string> expected{
        {"/index.html", "text/html"},
        {"/assets/app.js", "text/javascript"},
        {"/assets/empty.css", "text/css"},
        {"/assets/nested/notes.txt", "application/octet-stream"},
    };
    const auto table = embedded_assets();
    ASSERT_EQ(table.size(), expected.size());
    for (const auto& [path, mime] : expected) {
        SCOPED_TRACE(path);
        const EmbeddedAsset* asset = find_asset(table, path);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->mime, mime);
        const auto bytes = decompress_asset(*asset);
        ASSERT_TRUE(bytes.has_value()) << bytes.error().text;
        EXPECT_EQ(*bytes, test::read_bytes(page / path.substr(1)));
    }
}

} // namespace
} // namespace lumabar
