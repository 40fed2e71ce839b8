#include "http_stub.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace lumabar::test {
namespace {

std::string loopback_url(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

} // namespace

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), key.size()) == 0)
            return value;
    return {};
}

HttpStub::HttpStub() : server_(std::make_unique<httplib::Server>()) {
    const httplib::Server::Handler record = [this](const httplib::Request& req,
                                                   httplib::Response& res) {
        RecordedRequest seen{req.method, req.path, req.target, {}, req.body};
        seen.headers.assign(req.headers.begin(), req.headers.end());
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(seen));
        res.status = status_;
        res.set_content(body_, content_type_.c_str());
    };
    server_->Get(".*", record)
        .Post(".*", record)
        .Put(".*", record)
        .Patch(".*", record)
        .Delete(".*", record)
        .Options(".*", record);
    // Bound and listening on return, so requests made before the loop starts just wait.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) throw std::runtime_error("HttpStub: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the loop runs; without this wait it could be missed.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpStub::~HttpStub() {
    server_->stop();
    thread_.join();
}

void HttpStub::answer(int status, std::string body, std::string content_type) {
    const std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    content_type_ = std::move(content_type);
}

std::string HttpStub::base_url() const {
    return loopback_url(port_);
}

std::vector<RecordedRequest> HttpStub::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpStub::request_count() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
}

RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (fd_ < 0 || ::bind(fd_, generic, size) != 0 || ::getsockname(fd_, generic, &size) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("RefusingPort: cannot bind 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    ::close(fd_);
}

std::string RefusingPort::base_url() const {
    return loopback_url(port_);
}

} // namespace lumabar::test
