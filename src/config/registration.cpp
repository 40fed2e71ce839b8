#include "registration.hpp"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace lumabar {
namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

struct Exchange {
    CURL* handle;
    bool headers_done = false;
};

// Ends the transfer once the final status line and headers are in: the status decides, and the
// body is never waited for or read.
std::size_t stop_after_headers(char* line, std::size_t size, std::size_t count, void* data) {
    auto* exchange = static_cast<Exchange*>(data);
    const std::string_view text(line, size * count);
    long status = 0;
    curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
    if ((text == "\r\n" || text == "\n") && status >= 200) {
        exchange->headers_done = true;
        return 0;
    }
    return size * count;
}

std::size_t refuse_body(char*, std::size_t, std::size_t, void*) {
    return 0;
}

std::unexpected<StartupError> setup_failed(std::string_view why) {
    return std::unexpected(StartupError{true, "Failed building the Runtime: " + std::string(why)});
}

std::unexpected<StartupError> not_registered(std::string text) {
    return std::unexpected(StartupError{false, std::move(text)});
}

} // namespace

std::expected<void, StartupError> send_api_request(std::string_view account_api_base,
                                                   std::string_view hash,
                                                   std::chrono::seconds limit) {
    const Easy easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return setup_failed("curl_easy_init failed");
    const HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"),
                             &curl_slist_free_all);
    if (!headers) return setup_failed("curl_slist_append failed");

    const std::string url = std::string(account_api_base) + "/create_lumabar_user";
    const std::string body = nlohmann::json{{"hash", hash}}.dump();
    char error[CURL_ERROR_SIZE] = "";
    CURL* const h = easy.get();
    Exchange exchange{h};
    const CURLcode options[] = {
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error),
        curl_easy_setopt(h, CURLOPT_URL, url.c_str()),
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()),
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str()),
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size())),
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, stop_after_headers),
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange),
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, refuse_body),
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count() * 1000)),
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L),
    };
    for (const CURLcode option : options)
        if (option != CURLE_OK) return setup_failed(curl_easy_strerror(option));

    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && exchange.headers_done))
        return not_registered(error[0] != '\0' ? error : curl_easy_strerror(result));
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 ||
        status > 299)
        return not_registered("Failed to send API request");
    return {};
}

} // namespace lumabar
