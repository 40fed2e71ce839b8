// Clients that send slowly on purpose: each request has a deadline for its head and body, and
// one client holds only its share of the connections, while everyone else is served.
#include "server_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace lumabar::test {
namespace {

using namespace std::chrono_literals;

// A connection to the server on loopback from `source` (any 127.x.y.z is this host).
struct Connection {
    Connection(const char* source, int port) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in from{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {}, .sin_zero = {}};
        ::inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in to{.sin_family = AF_INET,
                       .sin_port = htons(static_cast<std::uint16_t>(port)),
                       .sin_addr = {},
                       .sin_zero = {}};
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        connected = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool send(const std::string& text) const {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // The server closed it (whatever it sent first, if anything).
    bool closed_by_server() const {
        char buffer[512];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) continue;
            return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
    // One whole request, and the status of its whole answer (head and Content-Length body);
    // -1 when none came.
    int exchange(const std::string& request) const {
        if (!send(request)) return -1;
        std::string answer;
        const auto has_all = [&] {
            const auto head = answer.find("\r\n\r\n");
            if (head == std::string::npos) return false;
            const auto length = answer.find("Content-Length: ");
            const std::size_t body =
                length < head ? std::stoul(answer.substr(length + 16)) : std::size_t{0};
            return answer.size() >= head + 4 + body;
        };
        char buffer[4096];
        pollfd wanted{.fd = fd, .events = POLLIN, .revents = 0};
        while (!has_all() && ::poll(&wanted, 1, 20'000) > 0) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        return has_all() && answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : -1;
    }

    int fd;
    bool connected = false;
};

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

const std::string init_request = "GET /init?hash=AB12CD HTTP/1.1\r\nHost: t\r\n\r\n";

TEST(SlowClients, ATrickledRequestIsCutOffAtItsDeadlineWhileOthersAreServed) {
    ServerFixture server({.extra_config = R"(, "request_deadline_seconds": 1)"});
    ASSERT_EQ(server.register_install("AB12CD"), 200);

    // A header byte far more often than the read time-out: only the deadline can end it, and
    // it never ends by itself.
    const Connection slow("127.0.0.1", server.port());
    ASSERT_TRUE(slow.connected);
    ASSERT_TRUE(slow.send("GET /init?hash=AB12CD HTTP/1.1\r\nX-Slow: "));
    const std::jthread trickle([&](const std::stop_token& stop) {
        while (!stop.stop_requested() && slow.send("a"))
            std::this_thread::sleep_for(50ms);
    });

    const Connection other("127.0.0.2", server.port());
    ASSERT_TRUE(other.connected);
    EXPECT_EQ(other.exchange(init_request), 200);

    EXPECT_TRUE(wait_until([&] { return slow.closed_by_server(); }))
        << "the trickled request was never cut off";
    EXPECT_EQ(other.exchange(init_request), 200) << "a kept-alive connection is still served";
}

TEST(SlowClients, OneClientHoldsOnlyItsShareOfTheConnections) {
    ServerFixture server({.extra_config = R"(, "request_deadline_seconds": 3600,
                                             "connections_per_client": 4)"});
    ASSERT_EQ(server.register_install("AB12CD"), 200);

    // More trickled requests from one address than the server has request threads.
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < server::request_threads + 8; ++i) {
        held.push_back(std::make_unique<Connection>("127.0.0.1", server.port()));
        ASSERT_TRUE(held.back()->connected);
        ASSERT_TRUE(held.back()->send("GET /init?hash=AB12CD HTTP/1.1\r\nX-Slow: "));
    }
    std::jthread trickle([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            for (const auto& connection : held)
                connection->send("a");
            std::this_thread::sleep_for(50ms);
        }
    });
    // With a deadline of an hour, only the cap closes them: all but four, at once.
    const auto open = [&] {
        return std::count_if(held.begin(), held.end(),
                             [](const auto& c) { return !c->closed_by_server(); });
    };
    EXPECT_TRUE(wait_until([&] { return open() == 4; })) << open() << " still open";

    const Connection other("127.0.0.2", server.port());
    ASSERT_TRUE(other.connected);
    EXPECT_EQ(other.exchange(init_request), 200);
    EXPECT_EQ(open(), 4);

    // Its connections ended, the client is served again.
    trickle.request_stop();
    trickle.join();
    held.clear();
    EXPECT_TRUE(wait_until([&] {
        const Connection again("127.0.0.1", server.port());
        return again.exchange(init_request) == 200;
    }));
}

} // namespace
} // namespace lumabar::test
