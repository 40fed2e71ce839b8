/*
 * Runs one blocking HTTP request on a fresh curl handle, with the filled fields of the call
 * deciding its shape: a form body makes it a POST, and a user name or bearer token adds
 * credentials. The answer's body is gathered by a callback while the transfer runs, and its status
 * is read afterwards. Callers use form_encode on values before they join them into a form or
 * query.
 */
#include "http_call.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace lumabar::server {
namespace {

constexpr std::size_t answer_limit = 1 << 20;

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// curl compares the returned count with what it delivered. The size is checked before appending,
// so the body never grows past answer_limit.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    const std::size_t length = size * count;
    if (body->size() + length > answer_limit) return 0; // ends the transfer with an error
    body->append(data, length);
    return length;
}

} // namespace

Result<HttpAnswer> perform(const HttpCall& call) {
    const Easy easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return fail("curl_easy_init failed");
    CURL* const h = easy.get();
    HttpAnswer answer;
    // curl keeps only a pointer to this list, so it must outlive the transfer.
    HeaderList headers(nullptr, &curl_slist_free_all);
    const std::string authorization = "Authorization: Bearer " + call.bearer_token;
    if (!call.bearer_token.empty()) {
        headers.reset(curl_slist_append(nullptr, authorization.c_str()));
        if (!headers) return fail("curl_slist_append failed");
    }
    // NOSIGNAL keeps curl's time-outs from using process-wide signals, which matters when several
    // threads make calls.
    const CURLcode options[] = {
        curl_easy_setopt(h, CURLOPT_URL, call.url.c_str()),
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L),
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 15000L),
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect),
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body),
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()),
    };
    for (const CURLcode option : options)
        if (option != CURLE_OK) return fail(curl_easy_strerror(option));
    if (!call.form_body.empty()) {
        // curl does not copy the form, so call must stay alive until the transfer ends.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, call.form_body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.form_body.size()));
    }
    if (!call.basic_auth.first.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_USERNAME, call.basic_auth.first.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, call.basic_auth.second.c_str());
    }
    const CURLcode result = curl_easy_perform(h);
    // Only transport failures end here; a 404 or 500 is a normal answer whose status the caller
    // must check.
    if (result != CURLE_OK) return fail(curl_easy_strerror(result));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

std::string form_encode(std::string_view value) {
    std::string out;
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (const char c : value) {
        // Unsigned, because isalnum is undefined for negative values and the shift below must give
        // 0 to 15. A slash is 0x2F and becomes "%2F"; a space becomes "%20", not a plus sign.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

} // namespace lumabar::server
