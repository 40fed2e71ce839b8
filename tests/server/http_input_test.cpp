// What the service answers to bad input, other origins and too many requests.
#include "server_fixture.hpp"

#include <gtest/gtest.h>

namespace lumabar::test {
namespace {

TEST(HttpInput, MalformedRegistrationsAreRefusedAndStoreNothing) {
    ServerFixture server;
    const struct {
        std::string body;
        int status;
    } cases[] = {
        {"", 400},
        {"not json", 400},
        {R"(["AB12CD"])", 400},
        {"{}", 400},
        {R"({"hash": 123456})", 400},
        {R"({"hash": null})", 400},
        {R"({"hash": "ab12cd"})", 400},
        {R"({"hash": "AB12C"})", 400},
        {R"({"hash": "AB12CDE"})", 400},
        {R"({"hash": "AB12C!"})", 400},
        {R"({"hash": "AB12C\u0000"})", 400},
        {R"({"hash": "'); DROP TABLE installs; --"})", 400},
        {R"({"hash": "A' OR '1'='1"})", 400},
        {R"({"hash": "AB12CD")", 400}, // cut short
        {R"({"hash": ")" + std::string(8000, 'A') + R"("})", 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        const auto answer =
            server.client().Post("/create_lumabar_user", c.body, "application/json");
        // A failed connection gives an empty result, which must not be dereferenced.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
    }
    EXPECT_EQ(server.count_installs(), 0);
    // The service still works after all that.
    EXPECT_EQ(server.register_install("AB12CD"), 200);
    // Seeing one install here shows that the count does notice a stored row, which gives the zero
    // above its meaning.
    EXPECT_EQ(server.count_installs(), 1);
}

TEST(HttpInput, InitRefusesWhatIsNotAnInstallHashAndAlwaysAdmitsThePage) {
    ServerFixture server;
    // The queries are percent-decoded before the check: "AB12CD%27" is a valid hash followed by a
    // quote, seven characters in all.
    for (const std::string query : {"", "?hash=", "?hash=ab12cd", "?hash=AB12C", "?hash=AB12CD%27",
                                    "?hash=%27%20OR%201%3D1", "?other=AB12CD"}) {
        SCOPED_TRACE(query);
        const auto answer = server.client().Get("/init" + query);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400);
        // Without this header a browser would hide even the status of the refusal from the page.
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "lumabar://localhost");
    }
    // An unknown hash and a registered one that is not linked answer alike, and neither is
    // stored by asking.
    ASSERT_EQ(server.register_install("AB12CD"), 200);
    const auto unknown = server.client().Get("/init?hash=ZZ99ZZ");
    const auto unlinked = server.client().Get("/init?hash=AB12CD");
    ASSERT_TRUE(unknown && unlinked);
    EXPECT_EQ(unknown->status, 200);
    EXPECT_EQ(unknown->body, unlinked->body);
    // Answers from this path have an access_token field, so no cache may keep them.
    EXPECT_EQ(unknown->get_header_value("Cache-Control"), "no-store");
    // The one install is AB12CD; a second would mean that asking about ZZ99ZZ had stored it.
    EXPECT_EQ(server.count_installs(), 1);
}

TEST(HttpInput, ThePreflightAdmitsThePageOrigin) {
    // An origin other than the default shows that the header follows the configuration.
    ServerFixture server({.extra_config = R"(, "page_origin": "lumabar://elsewhere")"});
    httplib::Headers headers{{"Origin", "lumabar://elsewhere"},
                             {"Access-Control-Request-Method", "GET"}};
    const auto answer = server.client().Options("/init?hash=AB12CD", headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 204);
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "lumabar://elsewhere");
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Methods"), "GET");
}

TEST(HttpInput, UnknownPathsAndMethodsAreNotFound) {
    ServerFixture server;
    auto client = server.client();
    // A known path with the wrong method also answers 404, not 405: GET on the registration path,
    // POST and DELETE on /init. All the requests are made before the loop body first runs.
    for (const auto& answer :
         {client.Get("/"), client.Get("/create_lumabar_user"),
          client.Post("/init", "", "text/plain"), client.Get("/init/AB12CD"),
          client.Get("/lumabar/updates/linux"), client.Get("/lumabar/releases/"),
          client.Delete("/init?hash=AB12CD")}) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404) << answer->body;
    }
}

TEST(HttpInput, EachAddressIsHeldToItsRate) {
    // The daily and unknown-hash limits are set to 100 to stay out of the way. AB12CD is not
    // registered yet during the /init calls, so those could count against the unknown-hash limit
    // as well.
    ServerFixture server({.limits = R"(, "init_per_minute": 3, "register_per_minute": 2,
                                        "register_per_day": 100, "login_per_minute": 3,
                                        "release_per_minute": 2,
                                        "unknown_hash_per_minute": 100)"});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(server.init("AB12CD")["access_token"], "");
    const auto limited = server.client().Get("/init?hash=AB12CD");
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->status, 429);
    EXPECT_EQ(limited->get_header_value("Retry-After"), "60");
    EXPECT_EQ(limited->get_header_value("Access-Control-Allow-Origin"), "lumabar://localhost");

    EXPECT_EQ(server.register_install("AB12CD"), 200);
    EXPECT_EQ(server.register_install("CD34EF"), 200);
    EXPECT_EQ(server.register_install("EF56GH"), 429);
    // The refused third registration stored nothing.
    EXPECT_EQ(server.count_installs(), 2);

    // A login is three requests: the link page, its confirmation and the redirect back.
    EXPECT_EQ(server.login("AB12CD")->status, 200);
    // The finished login used up all three requests, so this fourth one is refused at the link
    // page.
    const auto page = server.client().Get("/link?client_id=c&state=CD34EF");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 429);
    EXPECT_EQ(server.spotify().token_requests("authorization_code"), 1);

    // The release files and the latest release share one rate.
    std::vector<int> releases;
    // The limit is 2, and no path is asked more than twice, so separate rates would have let the
    // third request through. The two 404 answers count against the rate too.
    for (const char* path :
         {"/lumabar/releases/a.AppImage", "/repos/lumabar/lumabar/releases/latest",
          "/lumabar/releases/a.AppImage"})
        releases.push_back(server.client().Get(path)->status);
    EXPECT_EQ(releases, (std::vector<int>{404, 404, 429}));
}

TEST(HttpInput, RegistrationsAreCappedPerAddressPerDay) {
    ServerFixture server({.limits = R"(, "register_per_minute": 100, "register_per_day": 3)"});
    for (const char* hash : {"AB12CD", "CD34EF", "EF56GH"})
        EXPECT_EQ(server.register_install(hash), 200);
    EXPECT_EQ(server.register_install("GH78IJ"), 429);
    // The allowance comes back gradually, not all at once when a day ends: 3 per day × 8 of 24
    // hours gives 1. GH78IJ takes it, which leaves none for IJ90KL. The earlier refusal of GH78IJ
    // cost nothing, or this one would have been spent already.
    server.advance(8 * 60 * 60 * 1000); // a third of a day: one more
    EXPECT_EQ(server.register_install("GH78IJ"), 200);
    EXPECT_EQ(server.register_install("IJ90KL"), 429);
    // Three registrations at the start plus one after the clock moved.
    EXPECT_EQ(server.count_installs(), 4);
}

} // namespace
} // namespace lumabar::test
