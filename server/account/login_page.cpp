/*
 * Builds the HTML pages a browser sees around a login, each as an HTTP status with one finished
 * document. The two public functions prepare a body and pass it to one shared frame that holds the
 * style and layout, so a change of look is made once. One turns a login outcome into a fixed
 * message; the other fills a confirmation form that posts the install hash and a token back. No
 * state is kept and no text is escaped, so every value put into a page must already be fit for
 * HTML.
 */
#include "login_page.hpp"

namespace lumabar::server {
namespace {

// `body` is HTML already: every text in it is this file's own, or checked to need no escaping.
LoginPage page(int status, const std::string& title, const std::string& body) {
    // The title is used twice: "Logged in" gives the window title "Logged in - Lumabar" and the
    // heading "Logged in".
    return {status, "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                    "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
                        title +
                        " - Lumabar</title><style>body{font-family:system-ui,sans-serif;"
                        "background:#111;color:#eee;display:grid;place-items:center;"
                        "min-height:90vh;margin:0}main{max-width:28rem;padding:1rem}"
                        "h1{font-size:1.4rem}code{font-size:1.2rem;letter-spacing:.1em}"
                        "button{font:inherit;font-weight:600;background:#1ed761;color:#111;"
                        "border:0;border-radius:999px;padding:.6rem 1.4rem;cursor:pointer}"
                        "</style></head><body><main><h1>" +
                        title + "</h1>" + body + "</main></body></html>\n"};
}

// Wraps the message in one paragraph as it stands, so a "<" or "&" in it would be read as markup.
LoginPage message_page(int status, const std::string& title, const std::string& message) {
    return page(status, title, "<p>" + message + "</p>");
}

} // namespace

LoginPage login_page(LoginOutcome outcome) {
    // There is no default case: an outcome added to the enum without a case here gets the storage
    // failure page after the switch.
    switch (outcome) {
    case LoginOutcome::linked:
        return message_page(
            200, "Logged in",
            "Lumabar is now linked to your Spotify account. You can close this window.");
    case LoginOutcome::not_set_up:
        return message_page(503, "Login is not set up",
                            "This account service has no Spotify app credentials yet. Its operator "
                            "needs to add client_id and client_secret_file to its config.");
    case LoginOutcome::cancelled:
        return message_page(
            400, "Login cancelled",
            "Spotify did not authorize Lumabar. You can close this window and start "
            "the login again from Lumabar's settings.");
    // The ten minutes repeat AccountService::login_lifetime (10 * 60 * 1000 ms) by hand; whoever
    // changes that must change this text too.
    case LoginOutcome::refused:
        return message_page(400, "Login failed",
                            "This login is not valid any more: it was finished already, took "
                            "longer than ten minutes, or was not started in this browser. "
                            "Please start the login again from Lumabar's settings.");
    // 502 because the failure is at Spotify, behind this service; 503 is kept for what this
    // service lacks or cannot do itself.
    case LoginOutcome::unavailable:
        return message_page(502, "Login failed",
                            "Spotify could not be reached. Please try again in a moment from "
                            "Lumabar's settings.");
    case LoginOutcome::too_many:
        return message_page(
            429, "Login failed",
            "Too many login attempts came from this address. Please wait a minute and "
            "try again.");
    case LoginOutcome::unknown_install:
        return message_page(400, "Login failed",
                            "This account service does not know the install in this link. "
                            "Please restart Lumabar and start the login again from its "
                            "settings.");
    case LoginOutcome::not_confirmed:
        return message_page(403, "Login failed",
                            "This confirmation did not come from the account service's own "
                            "page. Please start the login again from Lumabar's settings.");
    // Leaves the switch for the shared return below, which also gives the function a result on
    // every path.
    case LoginOutcome::storage_failed:
        break;
    }
    return message_page(
        503, "Login failed",
        "The account service could not save the login just now. Please try again in a "
        "moment from Lumabar's settings.");
}

// The hash lands in the text, in a form value and on the button, and the token in a form value,
// all unescaped. Both must be checked or generated beforehand: the characters of URL-safe base64
// cannot end a quoted attribute.
LoginPage confirm_page(std::string_view hash, bool relink, std::string_view token) {
    const std::string code = "<code>" + std::string(hash) + "</code>";
    std::string body = "<p>This links the Lumabar install " + code +
                       " to the Spotify account you log in to next, at Spotify.</p>";
    // Only the warning depends on `relink`; the form and what it sends stay the same.
    if (relink)
        body += "<p><strong>This install is linked to a Spotify account already.</strong> "
                "Going on replaces that link.</p>";
    // The form's action is relative, so it also works below a path prefix: a page at /base/link
    // posts to /base/link.
    body += "<p>Go on only if you just pressed \"Login With Spotify\" in Lumabar's settings on "
            "this computer. If someone sent you this link, close this page: going on would give "
            "them access to your Spotify account.</p>"
            "<form method=\"post\" action=\"link\"><input type=\"hidden\" name=\"hash\" value=\"" +
            std::string(hash) + "\"><input type=\"hidden\" name=\"token\" value=\"" +
            std::string(token) + "\"><button type=\"submit\">Link " + code +
            " to Spotify</button></form>";
    return page(200, "Link Lumabar to Spotify", body);
}

} // namespace lumabar::server
