#include "app_config.hpp"
#include "embedded_assets.hpp"
#include "file_bytes.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace lumabar {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string unpack(std::string_view path) {
    const EmbeddedAsset* asset = find_asset(embedded_assets(), path);
    if (!asset) return "<no entry " + std::string(path) + ">";
    auto bytes = decompress_asset(*asset);
    return bytes ? *bytes : "<" + bytes.error().text + ">";
}

std::string extension(std::string_view path) {
    return fs::path(path).extension().string();
}

// Request paths by role; the hash in each name is whatever the page build produced.
struct PageFiles {
    std::string script, style, icon;
    std::set<std::string> fonts;
};

PageFiles classify(std::span<const EmbeddedAsset> table) {
    static const std::regex named(R"(/assets/([a-z]+)\.[0-9a-f]{8}(\.[a-z0-9]+))");
    PageFiles files;
    for (const auto& asset : table) {
        const std::string path(asset.path);
        std::smatch part;
        if (!std::regex_match(path, part, named)) continue;
        if (part[1] == "index" && part[2] == ".js")
            files.script = path;
        else if (part[1] == "index" && part[2] == ".css")
            files.style = path;
        else if (part[1] == "favicon" && part[2] == ".svg")
            files.icon = path;
        else
            files.fonts.insert(path);
    }
    return files;
}

TEST(EmbeddedAssets, TableHoldsThePageFiles) {
    const auto table = embedded_assets();
    EXPECT_EQ(app_config().assets.data(), table.data());
    ASSERT_EQ(table.size(), 9u);
    EXPECT_NE(find_asset(table, "/index.html"), nullptr);
    const auto files = classify(table);
    EXPECT_FALSE(files.script.empty());
    EXPECT_FALSE(files.style.empty());
    EXPECT_FALSE(files.icon.empty());
    std::set<std::string> stems, formats;
    for (const auto& font : files.fonts) {
        stems.insert(fs::path(font).stem().stem().string());
        formats.insert(extension(font));
    }
    EXPECT_EQ(stems.size(), 1u) << "the fonts are one icon font";
    EXPECT_EQ(formats, (std::set<std::string>{".woff2", ".woff", ".ttf", ".eot", ".svg"}));
}

TEST(EmbeddedAssets, EntriesDecompressToTheirRecordedSize) {
    std::size_t packed = 0, plain = 0;
    for (const auto& asset : embedded_assets()) {
        const auto bytes = decompress_asset(asset);
        ASSERT_TRUE(bytes.has_value()) << bytes.error().text;
        EXPECT_EQ(bytes->size(), asset.size) << asset.path;
        packed += asset.brotli.size();
        plain += asset.size;
    }
    EXPECT_LT(packed, plain) << "entries are not stored compressed";
}

TEST(EmbeddedAssets, ContentTypeFitsTheExtension) {
    const std::map<std::string, std::string> types{
        {".html", "text/html"},   {".js", "text/javascript"},
        {".css", "text/css"},     {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"}, {".woff", "font/woff"},
        {".ttf", "font/ttf"},     {".eot", "application/vnd.ms-fontobject"},
    };
    for (const auto& asset : embedded_assets()) {
        const auto type = types.find(extension(asset.path));
        ASSERT_NE(type, types.end()) << asset.path;
        EXPECT_EQ(asset.mime, type->second) << asset.path;
    }
}

TEST(EmbeddedAssets, PageReferencesResolveInTheTable) {
    const auto files = classify(embedded_assets());
    const std::string page = unpack("/index.html");
    EXPECT_NE(page.find(R"(<script type="module" crossorigin src=")" + files.script + "\""),
              std::string::npos)
        << page;
    EXPECT_NE(page.find(R"(rel="stylesheet" crossorigin href=")" + files.style + "\""),
              std::string::npos)
        << page;

    static const std::regex attribute(R"re((?:src|href)="(/[^"]*)")re");
    std::set<std::string> linked;
    for (std::sregex_iterator it(page.begin(), page.end(), attribute), end; it != end; ++it)
        linked.insert((*it)[1]);
    EXPECT_EQ(linked, (std::set<std::string>{files.script, files.style, files.icon}));

    const std::string style = unpack(files.style);
    static const std::regex url(R"re(url\(\s*['"]?(/[^'")?#]*))re");
    std::set<std::string> fonts;
    for (std::sregex_iterator it(style.begin(), style.end(), url), end; it != end; ++it)
        fonts.insert((*it)[1]);
    EXPECT_EQ(fonts, files.fonts);
}

TEST(EmbeddedAssets, CorruptCopiesReportAnError) {
    using Bytes = std::vector<std::uint8_t>;
    struct Corruption {
        const char* what;
        // Edits a copy of the compressed bytes and the recorded size.
        void (*apply)(Bytes& bytes, std::size_t& size);
    };
    const std::vector<Corruption> corruptions{
        {"every byte flipped",
         [](Bytes& b, std::size_t&) {
             for (auto& v : b)
                 v ^= 0xFF;
         }},
        {"reserved window code", [](Bytes& b, std::size_t&) { b[0] = 0x11; }},
        {"last byte cut", [](Bytes& b, std::size_t&) { b.pop_back(); }},
        {"cut in half", [](Bytes& b, std::size_t&) { b.resize(b.size() / 2); }},
        {"no bytes", [](Bytes& b, std::size_t&) { b.clear(); }},
        {"recorded size too large", [](Bytes&, std::size_t& s) { ++s; }},
        {"recorded size too small", [](Bytes&, std::size_t& s) { --s; }},
    };
    for (const auto& asset : embedded_assets()) {
        for (const auto& corruption : corruptions) {
            SCOPED_TRACE(std::string(asset.path) + ": " + corruption.what);
            Bytes copy(asset.brotli.begin(), asset.brotli.end());
            std::size_t size = asset.size;
            corruption.apply(copy, size);
            const EmbeddedAsset broken{asset.path, asset.mime, copy, size};
            const auto result = decompress_asset(broken);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().text,
                      "embedded asset " + std::string(asset.path) + " is corrupt");
        }
    }
}

TEST(EmbeddedAssets, DecoderAgreesWithTheBrotliCli) {
    const std::string cli = LUMABAR_BROTLI_CLI;
    ASSERT_TRUE(fs::exists(cli)) << "brotli command-line tool not found";
    test::TempDir dir;
    for (const auto& asset : embedded_assets()) {
        SCOPED_TRACE(asset.path);
        const fs::path packed = dir.path() / "entry.br", plain = dir.path() / "entry";
        write_bytes(packed, asset.brotli);
        const std::string command =
            "'" + cli + "' -d -f -o '" + plain.string() + "' '" + packed.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto ours = decompress_asset(asset);
        ASSERT_TRUE(ours.has_value()) << ours.error().text;
        EXPECT_TRUE(*ours == test::read_bytes(plain)) << "decoders disagree";
    }
}

} // namespace
} // namespace lumabar
