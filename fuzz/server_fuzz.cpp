// Any request to the account and update service: raw bytes to one in-process instance on a
// loopback port (SQLite in a temporary folder, the music service on a port nobody listens on).
// Whatever comes, it answers with a status line, and never with an error of its own (500); a whole
// request always has an answer.
#include "app/server_app.hpp"
#include "scratch_folder.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using namespace lumabar::server;

namespace {

int start_server() {
    if (sodium_init() < 0 || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) abort();
    const std::filesystem::path dir = lumabar::fuzz::scratch_folder();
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

// The whole answer, until the server closes or `wait` passes; none when it took no connection.
std::optional<std::string> exchange(int port, const std::uint8_t* data, std::size_t size,
                                    std::chrono::seconds wait) {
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
        return std::nullopt;
    }
    const timeval limit{static_cast<time_t>(wait.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // libFuzzer's own timer interrupts calls now and then: they are made again.
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t put = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break; // the server stopped reading: what it says still counts
        sent += static_cast<std::size_t>(put);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

bool is_token(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
        return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                      std::string_view::npos;
    });
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether the bytes begin with one whole request: a request line "METHOD TARGET HTTP/1.x", a
// head that ends with an empty line, and as much body as its one Content-Length asks for. A
// chunked body, or a length given twice or not as plain digits, is not judged.
bool whole_request(std::string_view bytes) {
    const auto head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return false;
    std::string_view head = bytes.substr(0, head_end + 2);
    const auto line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const auto first = line.find(' ');
    const auto last = line.rfind(' ');
    if (first == std::string_view::npos || first == last || !is_token(line.substr(0, first)))
        return false;
    const std::string_view target = line.substr(first + 1, last - first - 1);
    if (target.empty() || std::ranges::any_of(target, [](unsigned char c) { return c <= ' '; }))
        return false;
    const std::string_view version = line.substr(last + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
    std::optional<std::size_t> length;
    for (head.remove_prefix(line_end + 2); !head.empty();) {
        const auto end = head.find("\r\n");
        const std::string_view field = head.substr(0, end);
        head.remove_prefix(end + 2);
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = field.substr(0, colon);
        std::string_view value = field.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (same_name(name, "Transfer-Encoding")) return false;
        if (!same_name(name, "Content-Length")) continue;
        if (length || value.empty() || value.size() > 6 ||
            !std::ranges::all_of(value, [](unsigned char c) { return std::isdigit(c); }))
            return false;
        length = std::stoul(std::string(value));
    }
    return bytes.size() - (head_end + 4) >= length.value_or(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int port = start_server();
    // A request never finished is waited on for a second; a whole one must be answered, and is
    // given longer, for a machine under load.
    const bool whole = whole_request(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto exchanged =
        exchange(port, data, size, whole ? std::chrono::seconds(5) : std::chrono::seconds(1));
    if (!exchanged) return 0;
    const std::string& answer = *exchanged;
    if (answer.empty()) {
        if (whole) __builtin_trap();
        return 0; // nothing at all answers a request never finished, or no request
    }
    if (!answer.starts_with("HTTP/1.1 ")) __builtin_trap();
    if (answer.starts_with("HTTP/1.1 500")) __builtin_trap();
    return 0;
}
