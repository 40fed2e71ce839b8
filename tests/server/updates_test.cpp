// The updater's check and the release downloads.
#include "server_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace lumabar::test {
namespace {

// Replaces what the file held, which the tests use to break a manifest that was good. The stream
// is a temporary and closes at the end of its statement, so the content is complete before the
// next request.
void write(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Takes the whole member and not just its value, so that a test can give a "name" in place of the
// "version", or a version that does not parse.
std::string manifest(const std::string& version_member) {
    return "{" + version_member +
           R"(, "notes": "Faster search", "pub_date": "2024-05-01T10:00:00Z", "platforms": )"
           R"({"linux-x86_64": {"url": "http://lumabar.test/lumabar/releases/lumabar-0.2.0-linux-x86_64", )"
           R"("signature": "dW50cnVzdGVkIGNvbW1lbnQ="}}})";
}

TEST(Updates, TheManifestIsOfferedOnlyAboveTheRunningVersion) {
    ServerFixture server;
    const std::string linux = manifest(R"("version": "0.2.0")");
    write(server.folder() / "releases/linux.json", linux);
    write(server.folder() / "releases/named.json", manifest(R"("name": "v0.2.0")"));
    write(server.folder() / "releases/broken.json", "{\"version\": ");
    write(server.folder() / "releases/unversioned.json", manifest(R"("version": "latest")"));
    // Versions compare by semantic versioning: 0.2.0-rc.1 comes before 0.2.0 and is offered it,
    // build metadata does not count, and 0.10.0 is newer because 10 is above 2 as a number, though
    // not as text. A platform without a manifest gets 204, a malformed version in the request 400,
    // and a manifest that cannot be used 500.
    const struct {
        std::string path;
        int status;
    } cases[] = {
        {"linux/0.1.3", 200},  {"linux/v0.1.3", 200},        {"linux/0.2.0-rc.1", 200},
        {"linux/0.2.0", 204},  {"linux/0.2.0+build.7", 204}, {"linux/0.10.0", 204},
        {"named/0.1.3", 200},  {"named/0.2.0", 204},         {"darwin/0.1.3", 204},
        {"linux/0.1", 400},    {"linux/banana", 400},        {"..%2Flinux/0.1.3", 404},
        {"%2E%2E/0.1.3", 204}, {"broken/0.1.3", 500},        {"unversioned/0.1.3", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = server.client().Get("/lumabar/updates/" + c.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
            EXPECT_NE(answer->body.find("0.2.0"), std::string::npos);
        }
        if (c.status == 204) {
            EXPECT_EQ(answer->body, "");
        }
    }
    // The manifest goes out byte for byte as it lies in the folder, not parsed and written anew.
    EXPECT_EQ(server.client().Get("/lumabar/updates/linux/0.1.3")->body, linux);
}

TEST(Updates, ReleaseFilesAreServedFromTheirFolderOnly) {
    ServerFixture server;
    // 204,800 bytes that run through all 256 values, zero and line ends included, since 7 shares
    // no factor with 256: index 37 gives 259, stored as 3. Cutting at a zero byte or translating
    // line ends would change the body.
    std::string binary(200 * 1024, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7);
    write(server.folder() / "releases/files/lumabar-0.2.0-linux-x86_64", binary);
    write(server.folder() / "releases/files/.hidden", "hidden");
    write(server.folder() / "releases/linux.json", manifest(R"("version": "0.2.0")"));
    std::filesystem::create_directories(server.folder() / "releases/files/folder");

    const auto answer = server.client().Get("/lumabar/releases/lumabar-0.2.0-linux-x86_64");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, binary);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/octet-stream");

    // The encoded slashes and dots reach the server as part of the name. From releases/files one
    // step up leads to linux.json and two lead to the server's folder. The last name is a real
    // file followed by a zero byte, which must not be cut down to that file.
    for (const std::string name :
         {"missing", ".hidden", "..", "folder", "..%2Flinux.json", "%2E%2E%2F..%2Ftoken.key",
          "..%2F..%2Fconfig.json", "%2Fetc%2Fpasswd", "lumabar-0.2.0-linux-x86_64%00"}) {
        SCOPED_TRACE(name);
        const auto refused = server.client().Get("/lumabar/releases/" + name);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 404);
        EXPECT_EQ(refused->body.find("hidden"), std::string::npos);
    }
}

TEST(Updates, TheLatestReleaseIsAnsweredForTheConfiguredRepositoryOnly) {
    ServerFixture server;
    const std::string latest = "/repos/lumabar/lumabar/releases/latest";
    // Before any manifest is written there is no release to name, which is a 404; the broken
    // manifest at the end is a 500 instead.
    const auto none = server.client().Get(latest);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);

    write(server.folder() / "releases/linux.json", manifest(R"("version": "0.2.0")"));
    const auto answer = server.client().Get(latest);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // Compared as parsed JSON, so spacing does not matter, but any member besides tag_name would
    // fail.
    EXPECT_EQ(nlohmann::json::parse(answer->body), nlohmann::json({{"tag_name", "0.2.0"}}));
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "lumabar://localhost");

    // Each path differs from the good one in a single part: the owner, the repository, or the
    // release asked for.
    for (const std::string other :
         {"/repos/someone/lumabar/releases/latest", "/repos/lumabar/other/releases/latest",
          "/repos/lumabar/lumabar/releases/1"}) {
        SCOPED_TRACE(other);
        const auto refused = server.client().Get(other);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 404);
    }

    write(server.folder() / "releases/linux.json", "{\"version\": ");
    EXPECT_EQ(server.client().Get(latest)->status, 500);
}

} // namespace
} // namespace lumabar::test
