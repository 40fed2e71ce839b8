/*
 * Turns the token and profile endpoints' answers into grants, errors and an e-mail address. Both
 * grant types differ only in their form text: they share token_request, which sends it with the
 * app's credentials, and read_grant, which sorts the result into a grant, a dead grant or a
 * failure that may pass. The profile lookup takes a separate path with a bearer token and reports
 * no errors.
 */
#include "web_spotify_client.hpp"

#include "http_call.hpp"

#include <nlohmann/json.hpp>

namespace lumabar::server {
namespace {

using nlohmann::json;

std::unexpected<SpotifyError> failed(std::string text) {
    return std::unexpected(SpotifyError{SpotifyError::failed, std::move(text)});
}

// A missing member and one of another type both give an empty string, so callers need only one
// check.
std::string text_member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

SpotifyResult<TokenGrant> read_grant(const HttpAnswer& answer) {
    // With exceptions turned off, text that does not parse gives a discarded value, which is then
    // handled like any other non-object.
    const json body = json::parse(answer.body, nullptr, false);
    const bool object = !body.is_discarded() && body.is_object();
    // The status is judged before the body's form, so an HTML page sent with a 503 is reported as
    // 503 and not as bad JSON.
    if (answer.status < 200 || answer.status > 299) {
        // Only this error means the grant itself is dead; a wrong client secret or a busy
        // service must not cost the user their link.
        if (answer.status == 400 && object && text_member(body, "error") == "invalid_grant")
            return std::unexpected(
                SpotifyError{SpotifyError::invalid_grant, "Spotify answered invalid_grant"});
        // Only the status and the short error code go into the text, as in "answered 401
        // invalid_client"; the body is left out because this text is logged.
        const std::string code = object ? text_member(body, "error") : "";
        return failed("Spotify's token endpoint answered " + std::to_string(answer.status) +
                      (code.empty() ? "" : " " + code));
    }
    if (!object) return failed("Spotify's token answer is not a JSON object");
    TokenGrant grant;
    grant.access_token = text_member(body, "access_token");
    if (grant.access_token.empty()) return failed("Spotify's token answer holds no access token");
    // An absent or empty token leaves the optional unset, which tells the caller to keep the one
    // it has.
    if (std::string refresh = text_member(body, "refresh_token"); !refresh.empty())
        grant.refresh_token = std::move(refresh);
    // A missing, fractional, zero or negative lifetime keeps the default of 3600 seconds.
    if (const auto expires = body.find("expires_in");
        expires != body.end() && expires->is_number_integer() && expires->get<long long>() > 0)
        grant.expires_in = expires->get<std::int64_t>();
    return grant;
}

} // namespace

SpotifyResult<TokenGrant> WebSpotifyClient::token_request(std::string form) {
    auto answer = perform({.url = app_.accounts_base + "/api/token",
                           .form_body = std::move(form),
                           .basic_auth = {app_.client_id, app_.client_secret},
                           .bearer_token = {}});
    if (!answer) return failed("Spotify's token endpoint: " + answer.error().text);
    return read_grant(*answer);
}

SpotifyResult<TokenGrant> WebSpotifyClient::exchange_code(std::string_view code) {
    return token_request("grant_type=authorization_code&code=" + form_encode(code) +
                         "&redirect_uri=" + form_encode(app_.redirect_uri));
}

SpotifyResult<TokenGrant> WebSpotifyClient::refresh(std::string_view refresh_token) {
    return token_request("grant_type=refresh_token&refresh_token=" + form_encode(refresh_token));
}

std::string WebSpotifyClient::account_email(std::string_view access_token) {
    auto answer = perform({.url = app_.api_base + "/v1/me",
                           .form_body = {},
                           .basic_auth = {},
                           .bearer_token = std::string(access_token)});
    // The address is optional to the link, so a failed call looks the same as an account without
    // one.
    if (!answer || answer->status != 200) return "";
    const json body = json::parse(answer->body, nullptr, false);
    return !body.is_discarded() && body.is_object() ? text_member(body, "email") : "";
}

} // namespace lumabar::server
