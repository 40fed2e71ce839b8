#include "login_page.hpp"

namespace lumabar::server {
namespace {

LoginPage page(int status, const std::string& title, const std::string& message) {
    return {status, "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                    "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
                        title +
                        " - Lumabar</title><style>body{font-family:system-ui,sans-serif;"
                        "background:#111;color:#eee;display:grid;place-items:center;"
                        "min-height:90vh;margin:0}main{max-width:28rem;padding:1rem}"
                        "h1{font-size:1.4rem}</style></head><body><main><h1>" +
                        title + "</h1><p>" + message + "</p></main></body></html>\n"};
}

} // namespace

LoginPage login_page(LoginOutcome outcome) {
    switch (outcome) {
    case LoginOutcome::linked:
        return page(200, "Logged in",
                    "Lumabar is now linked to your Spotify account. You can close this window.");
    case LoginOutcome::not_set_up:
        return page(503, "Login is not set up",
                    "This account service has no Spotify app credentials yet. Its operator "
                    "needs to add client_id and client_secret_file to its config.");
    case LoginOutcome::cancelled:
        return page(400, "Login cancelled",
                    "Spotify did not authorize Lumabar. You can close this window and start "
                    "the login again from Lumabar's settings.");
    case LoginOutcome::refused:
        return page(400, "Login failed",
                    "This login link is not valid any more. Please start the login again from "
                    "Lumabar's settings.");
    case LoginOutcome::unavailable:
        return page(502, "Login failed",
                    "Spotify could not be reached. Please try again in a moment from "
                    "Lumabar's settings.");
    case LoginOutcome::too_many:
        return page(429, "Login failed",
                    "Too many login attempts came from this address. Please wait a minute and "
                    "try again.");
    case LoginOutcome::storage_failed:
        break;
    }
    return page(503, "Login failed",
                "The account service could not save the login just now. Please try again in a "
                "moment from Lumabar's settings.");
}

} // namespace lumabar::server
