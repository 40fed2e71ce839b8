#include "http_stub.hpp"
#include "minisign_keys.hpp"
#include "platform/updater/curl_http.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace lumabar::updater {
namespace {

class CurlHttpTest : public ::testing::Test {
  protected:
    test::HttpStub service;
    test::TempDir dir;
    CurlHttp http{HttpLimits{
        .connect_seconds = 5, .stall_seconds = 5, .manifest_bytes = 64, .download_bytes = 1000}};

    // Downloads url into a new file; gives its content, or the error.
    Result<std::string> download(const std::string& url) {
        const auto file = dir.path() / "download";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        auto got = http.download(url, fd);
        ::close(fd);
        if (!got) return std::unexpected(got.error());
        return test::read_file(file);
    }
};

TEST_F(CurlHttpTest, AnyStatusIsAnAnswerWithinTheCap) {
    for (int status : {200, 204, 404, 500}) {
        service.answer(status, status == 204 ? "" : "body " + std::to_string(status));
        const auto answer = http.get(service.base_url() + "/lumabar/updates/linux/0.1.3");
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_EQ(answer->status, status);
        EXPECT_EQ(answer->body, status == 204 ? "" : "body " + std::to_string(status));
    }
    EXPECT_EQ(service.requests().back().target, "/lumabar/updates/linux/0.1.3");

    service.answer(200, std::string(65, 'x'));
    const auto large = http.get(service.base_url() + "/m");
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().text, "the answer is larger than 64 bytes");
}

TEST_F(CurlHttpTest, DownloadsOnlyASuccessWithinTheCap) {
    service.answer(200, std::string(1000, 'b'));
    const auto whole = download(service.base_url() + "/f");
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(*whole, std::string(1000, 'b'));

    service.answer(200, std::string(1001, 'b'));
    EXPECT_EQ(download(service.base_url() + "/f").error().text,
              "the answer is larger than 1000 bytes");
    service.answer(404, "gone");
    EXPECT_EQ(download(service.base_url() + "/f").error().text,
              "the download answered with status 404");
}

TEST_F(CurlHttpTest, OnlyHttpReachesAnything) {
    EXPECT_FALSE(http.get("file:///etc/hostname"));
    EXPECT_FALSE(download("file:///etc/hostname"));
    test::RefusingPort refusing;
    EXPECT_FALSE(http.get(refusing.base_url() + "/m"));
}

} // namespace
} // namespace lumabar::updater
