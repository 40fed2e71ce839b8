// Login, init and token renewal against the fake Spotify, with the test's clock.
#include "http_stub.hpp"
#include "server_fixture.hpp"
#include "store/sqlite_database.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace lumabar::test {
namespace {

constexpr std::int64_t minute = 60 * 1000;
const std::string hash = "AB12CD";

// A registered install linked through the login redirect.
struct Linked : ServerFixture {
    Linked() {
        EXPECT_EQ(register_install(hash), 200);
        const auto page = login(hash);
        EXPECT_TRUE(page && page->status == 200);
    }
};

TEST(AccountFlow, LoginExchangesTheCodeAndInitHandsOutTheToken) {
    ServerFixture server;
    ASSERT_EQ(server.register_install(hash), 200);
    EXPECT_EQ(server.init(hash),
              (nlohmann::json{{"access_token", ""}, {"email", ""}, {"token_time", 0}}));

    const auto page = server.login(hash);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Logged in"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(server.spotify().token_requests("authorization_code"), 1);

    const auto answer = server.init(hash);
    EXPECT_EQ(answer["access_token"], server.spotify().last_access_token());
    EXPECT_EQ(answer["email"], "listener@example.com");
    EXPECT_EQ(answer["token_time"], server.now());
    // A linked install keeps its link: registering it again is refused and changes nothing.
    EXPECT_EQ(server.register_install(hash), 409);
    EXPECT_EQ(server.init(hash), answer);
}

TEST(AccountFlow, TheTokenIsRefreshedOnlyWhenOlderThanFiftyMinutes) {
    Linked server;
    const auto first = server.init(hash);
    server.advance(50 * minute);
    EXPECT_EQ(server.init(hash), first);
    EXPECT_EQ(server.spotify().token_requests("refresh_token"), 0);

    server.advance(1);
    const auto renewed = server.init(hash);
    EXPECT_EQ(server.spotify().token_requests("refresh_token"), 1);
    EXPECT_NE(renewed["access_token"], first["access_token"]);
    EXPECT_EQ(renewed["access_token"], server.spotify().last_access_token());
    EXPECT_EQ(renewed["token_time"], server.now());
    EXPECT_EQ(renewed["email"], first["email"]);
    // The renewed token is fresh: the next init hands it out again without asking Spotify.
    EXPECT_EQ(server.init(hash), renewed);
    EXPECT_EQ(server.spotify().token_requests("refresh_token"), 1);
}

TEST(AccountFlow, ARotatedRefreshTokenIsStoredAndAKeptOneStillServes) {
    for (const bool rotate : {true, false}) {
        SCOPED_TRACE(rotate ? "Spotify rotates" : "Spotify keeps the refresh token");
        Linked server;
        server.spotify().rotate_refresh_tokens(rotate);
        // The fake retires a rotated token, so each refresh works only with the newest one.
        for (int round = 1; round <= 3; ++round) {
            server.advance(51 * minute);
            const auto answer = server.init(hash);
            EXPECT_EQ(answer["access_token"], server.spotify().last_access_token());
            EXPECT_EQ(server.spotify().token_requests("refresh_token"), round);
        }
    }
}

TEST(AccountFlow, InvalidGrantUnlinksTheInstall) {
    Linked server;
    server.spotify().revoke_refresh_tokens();
    server.advance(51 * minute);
    EXPECT_EQ(server.init(hash)["access_token"], "");
    EXPECT_EQ(server.spotify().token_requests("refresh_token"), 1);
    // Unlinked for good: no further refresh is tried, registration succeeds again, and a new
    // login links the install anew.
    EXPECT_EQ(server.init(hash)["access_token"], "");
    EXPECT_EQ(server.spotify().token_requests("refresh_token"), 1);
    EXPECT_EQ(server.register_install(hash), 200);
    ASSERT_EQ(server.login(hash)->status, 200);
    EXPECT_EQ(server.init(hash)["access_token"], server.spotify().last_access_token());
}

TEST(AccountFlow, ASpotifyFailureKeepsTheLinkAndHandsOutOnlyAValidToken) {
    for (const int status : {429, 500, 503}) {
        SCOPED_TRACE(status);
        Linked server;
        const auto first = server.init(hash);
        server.spotify().fail_token_requests(status);

        server.advance(51 * minute); // due for renewal, still valid for nine minutes
        EXPECT_EQ(server.init(hash), first);
        server.advance(10 * minute); // expired
        const auto expired = server.init(hash);
        EXPECT_EQ(expired["access_token"], "");
        EXPECT_EQ(server.spotify().token_requests("refresh_token"), 2);

        server.spotify().fail_token_requests(0);
        const auto recovered = server.init(hash);
        EXPECT_EQ(recovered["access_token"], server.spotify().last_access_token());
        EXPECT_EQ(recovered["token_time"], server.now());
        EXPECT_EQ(recovered["email"], "listener@example.com");
    }
}

// Logins the service cannot finish: an unreachable Spotify, and a service without the app's
// credentials, where registration and init still work. The page says why; nothing is linked.
TEST(AccountFlow, ALoginTheServiceCannotFinishSaysWhyAndLinksNothing) {
    struct Page {
        std::string step;
        httplib::Result result;
    };
    using Attempt = std::function<std::vector<Page>(ServerFixture&)>;
    const RefusingPort nobody;
    const struct {
        std::string name;
        ServerFixture::Options options;
        Attempt attempt; // the person's way, and each page it ends on
        int status;
        std::string says;
    } cases[] = {
        {"Spotify unreachable",
         {.spotify_base = nobody.base_url()},
         [](ServerFixture& server) {
             LoginBrowser person = server.browser();
             std::vector<Page> pages;
             pages.push_back(
                 {"back from Spotify",
                  server.back_with(person, server.confirm(person, hash), "code=anything")});
             return pages;
         },
         502,
         "Spotify could not be reached"},
        {"no app credentials",
         {.login = false},
         [](ServerFixture& server) {
             std::vector<Page> pages;
             for (const std::string& target :
                  {"/link?client_id=c&state=" + hash, std::string("/login?code=c&state=s")})
                 pages.push_back({target, server.client().Get(target)});
             return pages;
         },
         503,
         "Login is not set up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture server(c.options);
        ASSERT_EQ(server.register_install(hash), 200);
        EXPECT_EQ(server.init(hash)["access_token"], "");
        for (const auto& page : c.attempt(server)) {
            SCOPED_TRACE(page.step);
            ASSERT_TRUE(page.result);
            EXPECT_EQ(page.result->status, c.status);
            EXPECT_NE(page.result->body.find(c.says), std::string::npos) << page.result->body;
        }
        EXPECT_EQ(server.init(hash)["access_token"], "");
    }
}

TEST(AccountFlow, WithoutAnEmailInTheProfileTheLoginStillLinks) {
    ServerFixture server;
    server.spotify().set_email(std::nullopt);
    ASSERT_EQ(server.register_install(hash), 200);
    ASSERT_EQ(server.login(hash)->status, 200);
    const auto answer = server.init(hash);
    EXPECT_EQ(answer["access_token"], server.spotify().last_access_token());
    EXPECT_EQ(answer["email"], "");
}

TEST(AccountFlow, ALoginThatCannotLinkChangesNothing) {
    ServerFixture server;
    ASSERT_EQ(server.register_install(hash), 200);
    // What Spotify's redirect back brings besides the state of a confirmed login.
    const struct {
        std::string query;
        int status;
        std::string text;
    } cases[] = {
        {"code=forged", 400, "Login failed"}, // a code Spotify never issued
        {"code=", 400, "Login failed"},
        {"other=1", 400, "Login failed"},
        {"error=access_denied", 400, "Login cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        LoginBrowser person = server.browser();
        const auto page = server.back_with(person, server.confirm(person, hash), c.query);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, c.status);
        EXPECT_NE(page->body.find(c.text), std::string::npos);
    }
    // Only the forged code reached Spotify; nothing was linked or added.
    EXPECT_EQ(server.spotify().token_requests("authorization_code"), 1);
    EXPECT_EQ(server.init(hash)["access_token"], "");
    EXPECT_EQ(server.count_installs(), 1);
}

// A database that fails for a while (a restart, a full disk) is the service being away, which
// the program may ask again about, and not an error of the service's own. Only writes fail:
// reads and update checks are answered all the while.
TEST(AccountFlow, AFailingDatabaseAnswersUnavailableAndServesAgainAfter) {
    Linked server;
    const auto token = server.init(hash);
    ASSERT_NE(token["access_token"], "");
    std::filesystem::create_directories(server.folder() / "releases");
    std::ofstream(server.folder() / "releases/linux.json")
        << R"({"version": "0.2.0", "notes": "", "pub_date": "2024-05-01T10:00:00Z", )"
           R"("platforms": {"linux-x86_64": {"url": "http://lumabar.test/f", "signature": "c2ln"}}})";
    auto holder = server::open_sqlite(server.folder() / "accounts.db", 1);
    ASSERT_TRUE(holder) << holder.error().text;
    ASSERT_TRUE((*holder)->run("BEGIN EXCLUSIVE")); // every write of the server waits, then fails

    const auto logged = server.log_lines().size();
    const auto registered =
        server.client().Post("/create_lumabar_user", R"({"hash":"ZZ99ZZ"})", "application/json");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->status, 503);
    EXPECT_EQ(registered->get_header_value("Retry-After"), "5");
    const auto lines = server.log_lines();
    ASSERT_EQ(lines.size(), logged + 1); // one line for it
    EXPECT_TRUE(lines.back().starts_with("create_lumabar_user: ")) << lines.back();

    // The install's token, the update check and the latest release: 200 while the lock holds.
    const struct {
        std::string target, shows;
    } reads[] = {
        {"/init?hash=" + hash, token["access_token"]},
        {"/lumabar/updates/linux/0.1.3", "\"0.2.0\""},
        {"/repos/lumabar/lumabar/releases/latest", "\"0.2.0\""},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.target);
        const auto answer = server.client().Get(read.target);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_NE(answer->body.find(read.shows), std::string::npos) << answer->body;
    }
    // The confirmed login cannot be kept: the person is told to try again.
    LoginBrowser person = server.browser();
    EXPECT_EQ(server.confirm(person, hash), "");
    const auto page =
        person.post_form("/link", "hash=" + hash + "&token=" + person.cookie("lumabar-confirm"),
                         ServerFixture::public_base_url, ServerFixture::public_base_url);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 503);
    EXPECT_NE(page->body.find("try again in a moment"), std::string::npos);

    ASSERT_TRUE((*holder)->run("ROLLBACK"));
    EXPECT_EQ(server.register_install("ZZ99ZZ"), 200);
    EXPECT_EQ(server.init(hash), token);
}

} // namespace
} // namespace lumabar::test
