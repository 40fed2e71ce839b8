#include "curl_http.hpp"

#include "platform/host/file_io.hpp"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace lumabar::updater {
namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Where a transfer's bytes go, with the cap that ends it.
struct Sink {
    Sink(std::uint64_t cap, std::string* text, int fd) : cap(cap), text(text), fd(fd) {}
    std::uint64_t cap;
    std::string* text; // the manifest, or
    int fd;            // the download
    std::uint64_t received = 0;
    bool over_cap = false;
    std::string write_error;
};

std::size_t take(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    sink->received += n;
    if (sink->received > sink->cap) {
        sink->over_cap = true;
        return 0;
    }
    if (sink->text) {
        sink->text->append(data, n);
    } else if (auto written = write_all(sink->fd, std::string_view(data, n), "the download");
               !written) {
        sink->write_error = written.error().text;
        return 0;
    }
    return n;
}

Result<long> transfer(const std::string& url, Sink& sink, const HttpLimits& limits) {
    const Easy easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return fail("cannot start a transfer");
    CURL* const h = easy.get();
    char error[CURL_ERROR_SIZE] = "";
    const auto cap = static_cast<curl_off_t>(sink.cap);
    const CURLcode options[] = {
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error),
        curl_easy_setopt(h, CURLOPT_URL, url.c_str()),
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L),
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L),
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds),
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L),
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds),
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, cap),
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, take),
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink),
    };
    for (const CURLcode option : options)
        if (option != CURLE_OK) return fail(curl_easy_strerror(option));

    const CURLcode result = curl_easy_perform(h);
    if (sink.over_cap || result == CURLE_FILESIZE_EXCEEDED)
        return fail("the answer is larger than " + std::to_string(sink.cap) + " bytes");
    if (!sink.write_error.empty()) return fail(sink.write_error);
    if (result != CURLE_OK) return fail(error[0] != '\0' ? error : curl_easy_strerror(result));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

} // namespace

CurlHttp::CurlHttp(HttpLimits limits) : limits_(limits) {
    // Before any worker thread: libcurl's global set-up is not thread-safe.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlHttp::~CurlHttp() {
    curl_global_cleanup();
}

Result<HttpAnswer> CurlHttp::get(const std::string& url) {
    HttpAnswer answer;
    Sink sink(limits_.manifest_bytes, &answer.body, -1);
    auto status = transfer(url, sink, limits_);
    if (!status) return std::unexpected(status.error());
    answer.status = *status;
    return answer;
}

Result<void> CurlHttp::download(const std::string& url, int fd) {
    Sink sink(limits_.download_bytes, nullptr, fd);
    auto status = transfer(url, sink, limits_);
    if (!status) return std::unexpected(status.error());
    if (*status < 200 || *status > 299)
        return fail("the download answered with status " + std::to_string(*status));
    return {};
}

} // namespace lumabar::updater
