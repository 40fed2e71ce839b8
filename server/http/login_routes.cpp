// The login: the service's own page where the person confirms what is linked, then Spotify's
// authorize page, then Spotify's redirect back. Only the browser that confirmed can finish it.
#include "account/login_page.hpp"
#include "crypto/random_token.hpp"
#include "http/answers.hpp"
#include "routes.hpp"
#include "spotify/authorize.hpp"
#include "src/config/hash_alphabet.hpp"

#include <httplib.h>

namespace lumabar::server {
namespace {

// Holds the confirmation page's form token, for the form post from that page alone.
constexpr std::string_view confirm_cookie = "lumabar-confirm";
// Holds the value that binds a confirmed login to this browser. Lax: it must come back on
// Spotify's cross-site redirect, which a Strict cookie would not.
constexpr std::string_view login_cookie = "lumabar-login";
constexpr int cookie_seconds = static_cast<int>(AccountService::login_lifetime / 1000);

void show(httplib::Response& res, const LoginPage& page) {
    res.status = page.status;
    res.set_content(page.html, "text/html; charset=utf-8");
}

// A browser says where a form post comes from; when it says, it must be this service's page.
bool posted_from(const httplib::Request& req, const std::string& origin) {
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin) return false;
    return !req.has_header("Sec-Fetch-Site") ||
           req.get_header_value("Sec-Fetch-Site") == "same-origin";
}

} // namespace

bool Routes::login_open(const std::string& client, httplib::Response& res) {
    page_headers(res);
    if (!login_limit_.allow(client)) {
        res.set_header("Retry-After", "60");
        show(res, login_page(LoginOutcome::too_many));
        return false;
    }
    if (!accounts_.login_set_up()) {
        show(res, login_page(LoginOutcome::not_set_up));
        return false;
    }
    return true;
}

std::optional<InstallState> Routes::linkable(const std::string& hash, const std::string& client,
                                             httplib::Response& res) {
    // A login page tells registered hashes from others as init does, so it is held to the
    // same budget.
    if (!is_install_hash(hash)) {
        show(res, login_page(LoginOutcome::refused));
        return std::nullopt;
    }
    if (!unknown_hashes_.admits(client)) {
        show(res, login_page(LoginOutcome::too_many));
        return std::nullopt;
    }
    const auto state = accounts_.install_state(hash);
    if (!state) {
        log_("link: " + state.error().text);
        show(res, login_page(LoginOutcome::storage_failed));
        return std::nullopt;
    }
    if (*state == InstallState::unknown) {
        show(res, login_page(unknown_hashes_.take_miss(client) ? LoginOutcome::unknown_install
                                                               : LoginOutcome::too_many));
        return std::nullopt;
    }
    return *state;
}

void Routes::mount_login(httplib::Server& server) {
    // The login link of the settings window: `state` is the install hash, as the page writes it.
    server.Get("/link", for_client([this](const httplib::Request& req, httplib::Response& res,
                                          const std::string& client) {
                   if (!login_open(client, res)) return;
                   const std::string hash = first_param(req, "state");
                   const auto state = linkable(hash, client, res);
                   if (!state) return;
                   const std::string token = random_token(32);
                   res.set_header("Set-Cookie",
                                  cookies_.set(confirm_cookie, token, "Strict", cookie_seconds));
                   show(res, confirm_page(hash, *state == InstallState::linked, token));
               }));

    // The confirmation: from the page above, in the same browser, or nothing happens.
    server.Post("/link", for_client([this](const httplib::Request& req, httplib::Response& res,
                                           const std::string& client) {
                    if (!login_open(client, res)) return;
                    const std::string token = cookies_.read(req, confirm_cookie);
                    if (!posted_from(req, public_origin_) || token.empty() ||
                        !same_token(token, first_param(req, "token")))
                        return show(res, login_page(LoginOutcome::not_confirmed));
                    const std::string hash = first_param(req, "hash");
                    if (!linkable(hash, client, res)) return;
                    const auto start = accounts_.start_login(hash);
                    if (!start) {
                        log_("link: " + start.error().text);
                        return show(res, login_page(LoginOutcome::storage_failed));
                    }
                    res.set_header("Set-Cookie", cookies_.set(confirm_cookie, "", "Strict", 0));
                    res.set_header("Set-Cookie", cookies_.set(login_cookie, start->browser, "Lax",
                                                              cookie_seconds));
                    res.set_redirect(authorize_url(config_, start->state), 303);
                }));

    // Spotify's redirect back after its authorize page.
    server.Get("/login", for_client([this](const httplib::Request& req, httplib::Response& res,
                                           const std::string& client) {
                   if (!login_open(client, res)) return;
                   // Builds from before the confirmation send the browser straight to Spotify
                   // with the install hash as state: that login starts over at the
                   // confirmation, its code unspent.
                   const std::string state = first_param(req, "state");
                   if (is_install_hash(state) && !req.has_param("error"))
                       return res.set_redirect("link?state=" + state, 303);
                   LoginOutcome outcome = LoginOutcome::unavailable;
                   // A slow music service must not take every request thread: the rest keep
                   // serving.
                   if (logins_waiting_.fetch_add(1) < max_logins_waiting) {
                       outcome = accounts_.login(first_param(req, "code"), state,
                                                 cookies_.read(req, login_cookie),
                                                 first_param(req, "error"));
                       res.set_header("Set-Cookie", cookies_.set(login_cookie, "", "Lax", 0));
                   }
                   logins_waiting_.fetch_sub(1);
                   show(res, login_page(outcome));
               }));
}

} // namespace lumabar::server
