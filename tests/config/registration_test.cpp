#include "http_stub.hpp"
#include "install_hash.hpp"
#include "registration.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace lumabar {
namespace {

TEST(Registration, StatusDecidesAndExactlyOnePostIsSent) {
    const struct {
        int status;
        std::string body;
        bool registered;
    } cases[] = {
        {200, "accepted", true},
        {201, "", true},
        {299, std::string(256 * 1024, 'x'), true}, // a large body is not waited for
        {300, "", false},
        {404, "not found", false},
        {500, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        test::HttpStub service;
        service.answer(c.status, c.body);
        const auto result = send_api_request(service.base_url(), "AB12CD");

        if (c.registered) {
            EXPECT_TRUE(result) << result.error().text;
        } else {
            ASSERT_FALSE(result);
            EXPECT_FALSE(result.error().fatal);
            EXPECT_EQ(result.error().text, "Failed to send API request");
        }
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, "/create_lumabar_user");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[0].body, R"({"hash":"AB12CD"})");
    }
}

// Sends the status line and headers, then never the promised body until told to close; or,
// silent, nothing at all.
class StallingServer {
  public:
    explicit StallingServer(bool silent = false) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, silent] {
            const int client = ::accept(fd_, nullptr, nullptr);
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
            const std::string stalled = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
            if (!silent) (void)::send(client, stalled.data(), stalled.size(), MSG_NOSIGNAL);
            std::unique_lock lock(mutex_);
            // Gives up after a while so that a client still waiting fails rather than hangs.
            closed_.wait_for(lock, std::chrono::seconds(20), [this] { return close_; });
            ::close(client);
        });
    }
    ~StallingServer() {
        {
            std::lock_guard lock(mutex_);
            close_ = true;
        }
        closed_.notify_all();
        thread_.join();
        ::close(fd_);
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable closed_;
    bool close_ = false;
};

TEST(Registration, TheStatusIsEnoughAndAStalledBodyIsNotAwaited) {
    StallingServer service;
    const auto result = send_api_request(service.base_url(), "AB12CD");
    EXPECT_TRUE(result) << result.error().text;
}

TEST(Registration, AServiceThatNeverAnswersIsGivenUpOn) {
    StallingServer service(/*silent=*/true);
    const auto result = send_api_request(service.base_url(), "AB12CD", std::chrono::seconds(1));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().fatal);
    EXPECT_NE(result.error().text.find("imed out"), std::string::npos) << result.error().text;
}

TEST(Registration, TransportFailureCarriesTheClientsError) {
    const test::RefusingPort nobody;
    const auto result = send_api_request(nobody.base_url(), "AB12CD");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().fatal);
    EXPECT_NE(result.error().text.find("onnect"), std::string::npos) << result.error().text;
}

TEST(InstallHash, SixCharactersCoveringTheWholeAlphabet) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::set<char> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string hash = generate_random_string();
        ASSERT_EQ(hash.size(), 6u);
        for (char c : hash) {
            ASSERT_NE(alphabet.find(c), std::string::npos) << hash;
            seen.insert(c);
        }
    }
    // 6000 draws miss a given character with probability (35/36)^6000, about 1e-73.
    EXPECT_EQ(seen.size(), alphabet.size());
}

} // namespace
} // namespace lumabar
