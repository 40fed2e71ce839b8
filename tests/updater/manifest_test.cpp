#include "platform/updater/endpoint.hpp"
#include "platform/updater/manifest.hpp"
#include "platform/updater/rfc3339.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lumabar::updater {
namespace {

using nlohmann::json;

const semver::Version running = semver::parse("0.1.3").value();

json with_download(json manifest) {
    manifest["url"] = "https://u.example/lumabar-0.2.0";
    manifest["signature"] = "U0lH";
    return manifest;
}

TEST(Endpoint, TemplateIsDecodedThenFilledIn) {
    const struct {
        const char* encoded;
        const char* url;
    } cases[] = {
        {"https://u.example/lumabar/updates/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D",
         "https://u.example/lumabar/updates/linux/0.1.3"},
        {"http://127.0.0.1:9/%7b%7barch%7d%7d/{{target}}-{{arch}}?v={{current_version}}",
         "http://127.0.0.1:9/x86_64/linux-x86_64?v=0.1.3"},
        {"https://u.example/a%20b/%zz/%7", "https://u.example/a b/%zz/%7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(endpoint_url(c.encoded,
                               {.current_version = "0.1.3", .target = "linux", .arch = "x86_64"}),
                  c.url);
}

TEST(Rfc3339, DatesAndTimes) {
    for (const char* good :
         {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-02-29T23:59:59.123456+02:00",
          "2000-02-29T00:00:00-23:59", "2023-12-31T23:59:60Z"})
        EXPECT_TRUE(is_rfc3339(good)) << good;
    for (const char* bad :
         {"", "2024-05-01", "2024-05-01 12:30:00Z", "2024-05-01T12:30:00", "2023-02-29T00:00:00Z",
          "1900-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-13-01T00:00:00Z",
          "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z", "2024-05-01T12:30:00.Z",
          "2024-05-01T12:30:00+0200", "2024-05-01T12:30:00+02:00 ", "24-05-01T12:30:00Z",
          "2024-5-01T12:30:00Z", "May 1, 2024"})
        EXPECT_FALSE(is_rfc3339(bad)) << bad;
}

TEST(Manifest, BothShapesGiveTheDownloadForThisPlatform) {
    const json top = {{"version", "v0.2.0"},
                      {"notes", "Faster search"},
                      {"pub_date", "2024-05-01T12:30:00Z"},
                      {"url", "https://u.example/top"},
                      {"signature", "VE9Q"}};
    const json per_platform = {
        {"name", "0.2.0"},
        {"platforms",
         {{"linux-x86_64", {{"url", "https://u.example/x86"}, {"signature", "WDg2"}}},
          {"linux-aarch64", {{"url", "https://u.example/arm"}, {"signature", "QVJN"}}}}}};
    const struct {
        const char* name;
        json manifest;
        const char* platform;
        const char* url;
        const char* signature;
        const char* notes;
    } cases[] = {
        {"top level", top, "linux-x86_64", "https://u.example/top", "VE9Q", "Faster search"},
        {"per platform", per_platform, "linux-x86_64", "https://u.example/x86", "WDg2", ""},
        {"other architecture", per_platform, "linux-aarch64", "https://u.example/arm", "QVJN", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto release = read_manifest(c.manifest.dump(), c.platform);
        ASSERT_TRUE(release) << release.error().text;
        EXPECT_EQ(release->version_text, "0.2.0");
        EXPECT_EQ(release->url, c.url);
        EXPECT_EQ(release->signature, c.signature);
        EXPECT_EQ(release->notes, c.notes);
    }
}

TEST(Manifest, UnreadableManifests) {
    const json download = {{"url", "https://u.example/x"}, {"signature", "U0lH"}};
    const struct {
        const char* name;
        std::string body;
        const char* error;
    } cases[] = {
        {"not JSON", "<html>", "not JSON"},
        {"not an object", "[1]", "not an object"},
        {"no version", with_download({{"notes", "n"}}).dump(), "no version"},
        {"version not text", with_download({{"version", 2}}).dump(), "version is not text"},
        {"not a semantic version", with_download({{"version", "0.2"}}).dump(),
         "not a semantic version: 0.2"},
        {"capital V", with_download({{"version", "V0.2.0"}}).dump(),
         "not a semantic version: V0.2.0"},
        {"two v", with_download({{"version", "vv0.2.0"}}).dump(), "not a semantic version: v0.2.0"},
        {"malformed pub_date",
         with_download({{"version", "0.2.0"}, {"pub_date", "yesterday"}}).dump(),
         "pub_date is not an RFC 3339 date"},
        {"pub_date not text",
         with_download({{"version", "0.2.0"}, {"pub_date", 1714566600}}).dump(),
         "pub_date is not text"},
        {"notes not text", with_download({{"version", "0.2.0"}, {"notes", {"a"}}}).dump(),
         "notes is not text"},
        {"no url", json{{"version", "0.2.0"}, {"signature", "U0lH"}}.dump(), "no url"},
        {"no signature", json{{"version", "0.2.0"}, {"url", "https://u.example/x"}}.dump(),
         "no signature"},
        {"missing platform",
         json{{"version", "0.2.0"}, {"platforms", {{"linux-aarch64", download}}}}.dump(),
         "no download for linux-x86_64"},
        {"platform without signature",
         json{{"version", "0.2.0"},
              {"platforms", {{"linux-x86_64", {{"url", "https://u.example/x"}}}}}}
             .dump(),
         "no signature for linux-x86_64"},
        {"platforms not an object",
         with_download({{"version", "0.2.0"}, {"platforms", "linux"}}).dump(),
         "platforms is not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto release = read_manifest(c.body, "linux-x86_64");
        ASSERT_FALSE(release);
        EXPECT_EQ(release.error().text, std::string("unreadable release manifest: ") + c.error);
    }
}

TEST(Manifest, OnlyAGreaterVersionIsOffered) {
    const struct {
        long status;
        const char* version;
        bool offered;
    } cases[] = {
        {200, "0.1.4", true},          {200, "v0.1.4", true},      {200, "0.2.0-alpha", true},
        {200, "1.0.0", true},          {200, "0.1.3", false},      {200, "v0.1.3", false},
        {200, "0.1.3+build.7", false}, {200, "0.1.3-rc.1", false}, {200, "0.1.2", false},
        {200, "0.0.9", false},         {204, "9.9.9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const auto answer = newer_release(c.status, with_download({{"version", c.version}}).dump(),
                                          "linux-x86_64", running);
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_EQ(answer->has_value(), c.offered);
    }
    // 204 needs no body at all.
    const auto no_content = newer_release(204, "", "linux-x86_64", running);
    ASSERT_TRUE(no_content);
    EXPECT_FALSE(no_content->has_value());
}

TEST(Manifest, OtherStatusesAndUnreadableAnswersAreErrors) {
    const std::string good = with_download({{"version", "0.2.0"}}).dump();
    for (long status : {201L, 301L, 404L, 500L}) {
        const auto answer = newer_release(status, good, "linux-x86_64", running);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().text,
                  "the update service answered with status " + std::to_string(status));
    }
    EXPECT_FALSE(newer_release(200, "", "linux-x86_64", running));
}

} // namespace
} // namespace lumabar::updater
