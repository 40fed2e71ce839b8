// Any request to the account and update service: raw bytes to one in-process instance on a
// loopback port (SQLite in a temporary folder, the music service on a port nobody listens on).
// Whatever comes, it answers with a status line, and never with an error of its own (500).
#include "app/server_app.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace lumabar::server;

namespace {

int start_server() {
    if (sodium_init() < 0 || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) abort();
    std::string name = (std::filesystem::temp_directory_path() / "lumabar-fuzz-XXXXXX").string();
    if (!mkdtemp(name.data())) abort();
    const std::filesystem::path dir(name);
    std::ofstream(dir / "secret") << "s3cret\n";
    std::filesystem::create_directory(dir / "releases");
    const std::string text = R"({"listen": "127.0.0.1:0", "database": "accounts.db",
        "key_file": "token.key", "client_id": "cid", "client_secret_file": "secret",
        "public_base_url": "http://127.0.0.1:9", "spotify_accounts_base": "http://127.0.0.1:1",
        "spotify_api_base": "http://127.0.0.1:1", "releases_dir": "releases",
        "init_per_minute": 1000000, "register_per_minute": 1000000,
        "register_per_day": 1000000, "login_per_minute": 1000000,
        "release_per_minute": 1000000, "unknown_hash_per_minute": 1000000})";
    auto config = parse_config(text, dir);
    if (!config) {
        std::fprintf(stderr, "%s\n", config.error().text.c_str());
        abort();
    }
    const auto clock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    auto app = ServerApp::create(*config, clock, clock, [](const std::string&) {});
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().text.c_str());
        abort();
    }
    auto port = (*app)->bind();
    if (!port) abort();
    // Lives as long as the process.
    std::thread([served = std::move(*app)] { served->run(); }).detach();
    return *port;
}

// The whole answer, until the server closes or a second passes.
std::string exchange(int port, const std::uint8_t* data, std::size_t size) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Closed with a reset: thousands of connections a second would otherwise use up the
    // loopback's ports in TIME_WAIT.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Every worker busy with slow inputs: not this input's doing.
        ::close(fd);
        return {};
    }
    const timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)::send(fd, data, size, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int port = start_server();
    const std::string answer = exchange(port, data, size);
    // Nothing at all is an answer too: a request never finished, or no request.
    if (answer.empty()) return 0;
    if (!answer.starts_with("HTTP/1.1 ")) __builtin_trap();
    if (answer.starts_with("HTTP/1.1 500")) __builtin_trap();
    return 0;
}
