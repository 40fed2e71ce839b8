#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace lumabar::test {

struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string target; // as sent, with the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of a header, matched without regard to case; empty when absent.
    std::string header(std::string_view name) const;
};

// A loopback HTTP server on an ephemeral port of 127.0.0.1 that answers every request with one
// configurable response and records what it received.
class HttpStub {
  public:
    HttpStub();
    ~HttpStub();
    HttpStub(const HttpStub&) = delete;
    HttpStub& operator=(const HttpStub&) = delete;

    void answer(int status, std::string body = {}, std::string content_type = "text/plain");
    std::string base_url() const; // "http://127.0.0.1:PORT", no trailing slash
    int port() const { return port_; }
    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;

  private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    int status_ = 200;
    std::string body_;
    std::string content_type_ = "text/plain";
    std::vector<RecordedRequest> requests_;
};

// A loopback port that is bound but not listening: connections to it are refused at once.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string base_url() const; // "http://127.0.0.1:PORT"

  private:
    int fd_ = -1;
    int port_ = -1;
};

} // namespace lumabar::test
