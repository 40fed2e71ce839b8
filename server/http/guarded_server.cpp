/*
 * Serves one accepted socket from first byte to close. process_and_close_socket() hands it to
 * serve(), which takes a slot for the peer unless it is a trusted proxy, then loops over the
 * connection's requests. Each request is read through a DeadlineStream of its own, so each gets a
 * fresh deadline, and the stream's expired() tells the loop to give up the connection. The helpers
 * above wait with poll() and turn socket addresses into text.
 */
#include "guarded_server.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace lumabar::server {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits up to `ms` for `events` on `fd`; false on a time-out or an error.
bool ready(int fd, short events, milliseconds ms) {
    pollfd wanted{.fd = fd, .events = events, .revents = 0};
    for (;;) {
        // A negative time-out would make poll() wait without end, so it is raised to 0.
        const int got =
            ::poll(&wanted, 1, static_cast<int>(std::max<milliseconds::rep>(0, ms.count())));
        if (got < 0 && errno == EINTR) continue;
        // A hang-up or socket error also counts as ready; the recv() or send() that follows then
        // reports it.
        return got > 0;
    }
}

// Whole milliseconds: 5 s and 300,000 us give 5300, and a rest under 1000 us is dropped.
milliseconds as_ms(time_t sec, time_t usec) {
    return milliseconds(sec * 1000 + usec / 1000);
}

// Numeric only, so no name lookup holds up the thread. On failure `ip` and `port` keep what the
// caller put in them.
void numeric_address(const sockaddr_storage& address, socklen_t length, std::string& ip,
                     int& port) {
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host.data(), host.size(),
                      service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host.data();
    port = std::atoi(service.data());
}

// One request's reads, all before its deadline: a read waits at most the read time-out, and
// never past the deadline. Buffered, as the library reads a request's head a byte at a time.
class DeadlineStream final : public httplib::Stream {
  public:
    DeadlineStream(int fd, Clock::time_point deadline, milliseconds read_timeout,
                   milliseconds write_timeout)
        : fd_(fd), deadline_(deadline), read_timeout_(read_timeout), write_timeout_(write_timeout) {
    }

    bool expired() const { return expired_; }

    bool is_readable() const override {
        // Bytes already received are handed out even past the deadline, which only limits waiting
        // for more.
        if (begin_ < end_) return true;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
        if (left <= milliseconds(0)) {
            expired_ = true;
            return false;
        }
        // The shorter wait wins: with 300 ms left and a read time-out of 5000 ms, it waits 300 ms.
        if (ready(fd_, POLLIN, std::min(left, read_timeout_))) return true;
        // A plain read time-out with the deadline still ahead is a failed read, but not an expired
        // request.
        expired_ = Clock::now() >= deadline_;
        return false;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (!is_readable()) return -1;
            ssize_t got;
            do {
                got = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
            } while (got < 0 && errno == EINTR);
            // 0 means the peer closed, below 0 an error. The buffer stays empty, so neither is
            // mistaken for data.
            if (got <= 0) return got;
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        // May give less than asked: with 10 bytes buffered and a size of 100 it returns 10 rather
        // than wait for the rest.
        const std::size_t count = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_.data() + begin_, count);
        begin_ += count;
        return static_cast<ssize_t>(count);
    }

    bool is_writable() const override { return ready(fd_, POLLOUT, write_timeout_); }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        // The write time-out alone applies here, so an answer can still go out after the deadline.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
        return ::send(fd_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            numeric_address(address, length, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            numeric_address(address, length, ip, port);
    }

    socket_t socket() const override { return fd_; }

  private:
    int fd_;
    Clock::time_point deadline_;
    milliseconds read_timeout_;
    milliseconds write_timeout_;
    std::array<char, 4096> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // Mutable because is_readable(), const in the library's interface, records it.
    mutable bool expired_ = false;
};

} // namespace

bool GuardedServer::process_and_close_socket(socket_t sock) {
    // serve() returns from several places; closing here covers them all.
    const bool served = serve(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

bool GuardedServer::serve(socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Stays empty when the peer's address can't be read; such connections are no proxy's and share
    // the slots of the empty key.
    std::string peer;
    int port = -1;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        numeric_address(address, length, peer, port);

    const bool proxied = addresses_.trusts(peer);
    // Lives until serve() returns, so it covers the idle waits between requests too.
    const auto slot = proxied ? std::nullopt : slots_.take(client_key(peer));
    if (!proxied && !slot) return false; // closed unread: this client holds its share already

    const milliseconds keep_alive = as_ms(keep_alive_timeout_sec_, 0);
    const milliseconds read_timeout = as_ms(read_timeout_sec_, read_timeout_usec_);
    const milliseconds write_timeout = as_ms(write_timeout_sec_, write_timeout_usec_);
    bool served = false;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        // The next request's first byte, waited for in short steps so that a stop is noticed.
        const auto idle_until = Clock::now() + keep_alive;
        bool arrived = false;
        while (!arrived && svr_sock_ != INVALID_SOCKET && Clock::now() < idle_until)
            arrived = ready(sock, POLLIN, milliseconds(50));
        if (!arrived) break;

        // The deadline starts once the first byte is there; idle time before it is not counted.
        DeadlineStream stream(sock, Clock::now() + request_deadline_, read_timeout, write_timeout);
        bool closed = false;
        // On the last request allowed, `left == 1` tells the library to close the connection.
        served = process_request(stream, left == 1, closed, nullptr);
        // Past its deadline the client has had its answer, if any: what it sends next is not
        // waited for.
        if (!served || closed || stream.expired()) break;
    }
    return served;
}

} // namespace lumabar::server
