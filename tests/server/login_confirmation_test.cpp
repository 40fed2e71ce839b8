// A login links an install only when the person confirmed it on the service's own page, and
// only in the browser that confirmed it, once, within minutes.
#include "account/account_service.hpp"
#include "server_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace lumabar::test {
namespace {

const std::string victim = "AB12CD";   // the person's install
const std::string attacker = "EV1L00"; // one the attacker registered
const std::string own_origin = ServerFixture::public_base_url;
const std::string link_page =
    std::string("/link?client_id=") + ServerFixture::client_id + "&state=";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Spotify's authorize page as builds from before the confirmation sent the browser there: the
// install hash as state.
std::string old_authorize(ServerFixture& server, const std::string& hash) {
    return server.spotify().base_url() + "/authorize?client_id=" + ServerFixture::client_id +
           "&response_type=code&redirect_uri=" + own_origin + "/login&state=" + hash;
}

TEST(LoginConfirmation, ThePersonSeesWhatIsLinkedConfirmsAndIsLinked) {
    ServerFixture server;
    ASSERT_EQ(server.register_install(victim), 200);
    LoginBrowser person = server.browser();

    const auto page = person.get(link_page + victim);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(contains(page->body, "<code>" + victim + "</code>"));
    EXPECT_FALSE(contains(page->body, "linked to a Spotify account already"));
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_TRUE(
        contains(page->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'"));
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    const std::string token = form_token(page->body);
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(person.last_set_cookies(),
              std::vector<std::string>{"lumabar-confirm=" + token +
                                       "; Path=/; Max-Age=600; HttpOnly; SameSite=Strict"});
    EXPECT_EQ(server.spotify().token_requests("authorization_code"), 0);

    const auto confirmed =
        person.post_form("/link", "hash=" + victim + "&token=" + token, own_origin, own_origin);
    ASSERT_TRUE(confirmed);
    ASSERT_EQ(confirmed->status, 303);
    // Spotify is asked with the service's own state, never the install hash. (The library
    // decodes a Location header as it reads it.)
    const std::string authorize = confirmed->get_header_value("Location");
    const std::string expected =
        server.spotify().base_url() + "/authorize?client_id=" + ServerFixture::client_id +
        "&response_type=code&scope=user-read-email user-read-currently-playing"
        " user-library-read user-read-playback-state user-modify-playback-state"
        " playlist-read-private user-library-modify&redirect_uri=http://lumabar.test/login&state=";
    ASSERT_TRUE(authorize.starts_with(expected)) << authorize;
    const std::string state = authorize.substr(expected.size());
    EXPECT_GE(state.size(), 32u);
    EXPECT_FALSE(contains(state, victim));
    const std::string browser_value = person.cookie("lumabar-login");
    EXPECT_GE(browser_value.size(), 43u);
    EXPECT_TRUE(person.cookie("lumabar-confirm").empty()) << "the form token serves once";
    EXPECT_TRUE(contains(person.last_set_cookies().back(),
                         "; Path=/; Max-Age=600; HttpOnly; SameSite=Lax"));

    const auto back = server.back_from_spotify(person, authorize);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 200);
    EXPECT_TRUE(contains(back->body, "Logged in"));
    EXPECT_EQ(back->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_TRUE(person.cookie("lumabar-login").empty());
    EXPECT_EQ(server.init(victim)["access_token"], server.spotify().last_access_token());

    // Neither the browser's value nor the state reaches the log.
    for (const std::string& line : server.log_lines()) {
        EXPECT_FALSE(contains(line, browser_value)) << line;
        EXPECT_FALSE(contains(line, state)) << line;
        EXPECT_FALSE(contains(line, token)) << line;
    }
}

TEST(LoginConfirmation, BehindHttpsTheCookiesAreSecureAndHostOnly) {
    ServerFixture server({.extra_config = R"(, "public_base_url": "https://accounts.example")"});
    ASSERT_EQ(server.register_install(victim), 200);
    LoginBrowser person = server.browser();
    const auto page = person.get(link_page + victim);
    ASSERT_TRUE(page && page->status == 200);
    EXPECT_EQ(person.last_set_cookies(),
              std::vector<std::string>{"__Host-lumabar-confirm=" + form_token(page->body) +
                                       "; Path=/; Max-Age=600; HttpOnly; SameSite=Strict; Secure"});
}

TEST(LoginConfirmation, AForgedLoginLinksNothing) {
    // Each attack against the person's browser, in the attacker's words; all are refused.
    const struct {
        const char* attack;
        int status;
        std::function<httplib::Result(ServerFixture&, LoginBrowser& person, LoginBrowser& evil)>
            run;
    } cases[] = {
        {"the attacker's own confirmed login, its authorize link sent to the person", 400,
         [](ServerFixture& server, LoginBrowser& person, LoginBrowser& evil) {
             return server.back_from_spotify(person, server.confirm(evil, attacker));
         }},
        // Lands on the confirmation page for the attacker's install, as its own link would.
        {"Spotify's authorize page with the attacker's hash as state, as before", 303,
         [](ServerFixture& server, LoginBrowser& person, LoginBrowser&) {
             return server.back_from_spotify(person, old_authorize(server, attacker));
         }},
        {"the attacker's link page, confirmed by a form on another site", 403,
         [](ServerFixture&, LoginBrowser& person, LoginBrowser&) {
             const auto page = person.get(link_page + attacker);
             return person.post_form("/link",
                                     "hash=" + attacker + "&token=" + form_token(page->body),
                                     "https://evil.example", own_origin);
         }},
        {"a form post without the page's cookie", 403,
         [](ServerFixture&, LoginBrowser& person, LoginBrowser& evil) {
             const auto page = evil.get(link_page + attacker);
             return person.post_form("/link",
                                     "hash=" + attacker + "&token=" + form_token(page->body),
                                     own_origin, own_origin);
         }},
        {"a form post with another page's token", 403,
         [](ServerFixture&, LoginBrowser& person, LoginBrowser& evil) {
             person.get(link_page + attacker);
             const auto page = evil.get(link_page + attacker);
             return person.post_form("/link",
                                     "hash=" + attacker + "&token=" + form_token(page->body),
                                     own_origin, own_origin);
         }},
        {"the person's own browser, brought back with the attacker's state", 400,
         [](ServerFixture& server, LoginBrowser& person, LoginBrowser& evil) {
             server.confirm(person, victim);
             return server.back_from_spotify(person, server.confirm(evil, attacker));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attack);
        ServerFixture server;
        ASSERT_EQ(server.register_install(victim), 200);
        ASSERT_EQ(server.register_install(attacker), 200);
        LoginBrowser person = server.browser();
        LoginBrowser evil = server.browser();
        const auto answer = c.run(server, person, evil);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        if (c.status == 303) {
            EXPECT_EQ(answer->get_header_value("Location"), "link?state=" + attacker);
        } else {
            EXPECT_TRUE(contains(answer->body, "Login failed"));
        }
        // No code was spent, and no token reaches the attacker's install.
        EXPECT_EQ(server.spotify().token_requests("authorization_code"), 0);
        EXPECT_EQ(server.init(attacker)["access_token"], "");
        EXPECT_EQ(server.init(victim)["access_token"], "");
    }
}

TEST(LoginConfirmation, RelinkingTakesTheSameConfirmation) {
    ServerFixture server;
    ASSERT_EQ(server.register_install(victim), 200);
    ASSERT_EQ(server.login(victim)->status, 200);
    const auto first = server.init(victim);
    server.spotify().set_email("someone.else@example.com");

    // Spotify's redirect with the hash as state, as an attacker would send it: the browser is
    // sent to the confirmation, and nothing changes.
    LoginBrowser person = server.browser();
    const auto forged = server.back_from_spotify(person, old_authorize(server, victim));
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 303);
    EXPECT_EQ(server.init(victim), first);

    // The page says the install is linked already, and going on replaces the link.
    const auto page = person.get(link_page + victim);
    ASSERT_TRUE(page);
    EXPECT_TRUE(contains(page->body, "linked to a Spotify account already"));
    EXPECT_TRUE(contains(page->body, "replaces that link"));
    const auto relinked = server.login(victim);
    ASSERT_TRUE(relinked);
    EXPECT_EQ(relinked->status, 200);
    const auto now = server.init(victim);
    EXPECT_EQ(now["email"], "someone.else@example.com");
    EXPECT_EQ(now["access_token"], server.spotify().last_access_token());
    EXPECT_NE(now["access_token"], first["access_token"]);
}

TEST(LoginConfirmation, AStateServesOnceAndForTenMinutes) {
    {
        SCOPED_TRACE("used twice");
        ServerFixture server;
        ASSERT_EQ(server.register_install(victim), 200);
        LoginBrowser person = server.browser();
        const std::string authorize = server.confirm(person, victim);
        LoginBrowser again = person; // the same cookie, kept for a second try
        ASSERT_EQ(server.back_from_spotify(person, authorize)->status, 200);
        const auto replay = server.back_from_spotify(again, authorize);
        ASSERT_TRUE(replay);
        EXPECT_EQ(replay->status, 400);
        EXPECT_EQ(server.spotify().token_requests("authorization_code"), 1);
    }
    {
        SCOPED_TRACE("turned down at Spotify, then tried with a code");
        ServerFixture server;
        ASSERT_EQ(server.register_install(victim), 200);
        LoginBrowser person = server.browser();
        const std::string authorize = server.confirm(person, victim);
        LoginBrowser again = person;
        const auto cancelled = server.back_with(person, authorize, "error=access_denied");
        ASSERT_TRUE(cancelled);
        EXPECT_EQ(cancelled->status, 400);
        EXPECT_TRUE(contains(cancelled->body, "Login cancelled"));
        EXPECT_EQ(server.back_from_spotify(again, authorize)->status, 400);
        EXPECT_EQ(server.spotify().token_requests("authorization_code"), 0);
    }
    const struct {
        std::int64_t after;
        int status;
    } waits[] = {
        {server::AccountService::login_lifetime - 1, 200},
        {server::AccountService::login_lifetime, 400},
    };
    for (const auto& wait : waits) {
        SCOPED_TRACE("back after " + std::to_string(wait.after) + " ms");
        ServerFixture server;
        ASSERT_EQ(server.register_install(victim), 200);
        LoginBrowser person = server.browser();
        const std::string authorize = server.confirm(person, victim);
        server.advance(wait.after);
        const auto back = server.back_from_spotify(person, authorize);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->status, wait.status);
        EXPECT_EQ(server.spotify().token_requests("authorization_code"),
                  wait.status == 200 ? 1 : 0);
    }
}

TEST(LoginConfirmation, AnOlderBuildsLoginStartsOverAtTheConfirmation) {
    ServerFixture server;
    ASSERT_EQ(server.register_install(victim), 200);
    LoginBrowser person = server.browser();
    const auto back = server.back_from_spotify(person, old_authorize(server, victim));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 303);
    ASSERT_EQ(back->get_header_value("Location"), "link?state=" + victim);
    EXPECT_EQ(server.spotify().token_requests("authorization_code"), 0) << "its code is unspent";

    const auto page = person.get("/link?state=" + victim);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(contains(page->body, "<code>" + victim + "</code>"));
    const auto sent = person.post_form(
        "/link", "hash=" + victim + "&token=" + form_token(page->body), own_origin, own_origin);
    ASSERT_TRUE(sent && sent->status == 303);
    const auto linked = server.back_from_spotify(person, sent->get_header_value("Location"));
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->status, 200);
    EXPECT_EQ(server.spotify().token_requests("authorization_code"), 1);
    EXPECT_EQ(server.init(victim)["access_token"], server.spotify().last_access_token());
}

TEST(LoginConfirmation, TheLinkPageTurnsAwayWhatItCannotLink) {
    ServerFixture server;
    const struct {
        std::string target;
        int status;
        std::string text;
    } cases[] = {
        {link_page + "ZZ99ZZ", 400, "does not know the install"},
        {link_page + "ab12cd", 400, "Login failed"},
        {link_page, 400, "Login failed"},
        {"/link", 400, "Login failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        LoginBrowser person = server.browser();
        const auto page = person.get(c.target);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, c.status);
        EXPECT_TRUE(contains(page->body, c.text)) << page->body;
        EXPECT_TRUE(form_token(page->body).empty());
        EXPECT_TRUE(person.last_set_cookies().empty());
    }
}

} // namespace
} // namespace lumabar::test
