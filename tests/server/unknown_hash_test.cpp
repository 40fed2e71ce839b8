// One budget for the whole service for unknown install hashes: guessing stops, from however many
// addresses, while installs that exist are served.
#include "http/unknown_hash_budget.hpp"
#include "server_fixture.hpp"

#include <gtest/gtest.h>

namespace lumabar::test {
namespace {

using server::UnknownHashBudget;

TEST(UnknownHashBudget, SpentByMissesItRefusesTheClientsThatMissed) {
    std::int64_t now = 0;
    std::vector<std::string> log;
    UnknownHashBudget budget(
        3, [&] { return now; },
        [&](const std::string& line) {
            log.push_back(line);
        }); // one a minute's worth, three, then one every 20 s
    enum Step { miss, admits };
    constexpr std::int64_t forgotten = 40'000 + UnknownHashBudget::remembered_ms;
    const struct {
        std::int64_t at;
        std::string client;
        Step step;
        bool want;
    } steps[] = {
        {0, "A", miss, true},
        {0, "B", miss, true},
        {0, "A", miss, true},
        {0, "C", admits, true},  // not spent yet: everyone looks
        {0, "C", miss, false},   // spent
        {0, "A", admits, false}, // missed lately: refused even before looking
        {0, "C", admits, false},
        {0, "D", admits, true}, // never missed: an install that exists is not slowed
        {0, "B", miss, false},
        {20'000, "A", admits, false}, // one miss's worth back, but spent until it is full
        {40'000, "D", miss, false},   // a miss while spent drains it again
        {79'999, "A", admits, false},
        {80'000, "A", admits, true}, // full again: no longer spent
        {100'000, "C", miss, true},
        {100'000, "E", miss, true},
        {100'000, "E", miss, true},
        {100'000, "E", miss, false},   // spent once more
        {100'000, "D", admits, false}, // its miss at 40 s still counts
        // Spent again by another guesser: D, whose miss is ten minutes old then, is not held
        // to it any more.
        {forgotten - 1, "F", miss, true},
        {forgotten - 1, "F", miss, true},
        {forgotten - 1, "F", miss, true},
        {forgotten - 1, "F", miss, false},
        {forgotten - 1, "D", admits, false},
        {forgotten, "D", admits, true},
        {forgotten, "F", admits, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.at) + " " + s.client +
                     (s.step == miss ? " miss" : " admits"));
        now = s.at;
        EXPECT_EQ(s.step == miss ? budget.take_miss(s.client) : budget.admits(s.client), s.want);
    }
    ASSERT_EQ(log.size(), 3u) << "one line each time it is spent";
    EXPECT_NE(log[0].find("unknown install hashes"), std::string::npos) << log[0];
}

TEST(UnknownHashBudget, GuessesFromManyAddressesAreStoppedAndInstallsServed) {
    ServerFixture server({.extra_config = R"(, "trusted_proxies": ["127.0.0.1"])",
                          .limits = R"(, "unknown_hash_per_minute": 3, "init_per_minute": 4)"});
    ASSERT_EQ(server.register_install("AB12CD"), 200);
    ASSERT_EQ(server.login("AB12CD")->status, 200);
    const std::string token = server.spotify().last_access_token();

    // Each request through the trusted proxy on loopback, from the client it names.
    const struct {
        std::string client;
        std::string hash;
        int status;
        std::string token;
    } cases[] = {
        {"2001:db8:1:1::1", "ZZ0001", 200, ""},
        {"2001:db8:1:1::2", "ZZ0002", 200, ""},
        {"2001:db8:1:2::1", "ZZ0003", 200, ""},
        {"2001:db8:1:3::1", "ZZ0004", 429, ""}, // the budget is spent
        {"198.51.100.1", "ZZ0005", 429, ""},
        // A guesser's hit is refused too: its /64 guessed lately.
        {"2001:db8:1:1::99", "AB12CD", 429, ""},
        {"2001:db8:1:3::5", "AB12CD", 429, ""},
        // The install itself, from where it lives, is served as ever.
        {"2001:db8:9:9::1", "AB12CD", 200, token},
        {"203.0.113.5", "AB12CD", 200, token},
        // Every address of one /64 shares one rate, here four a minute.
        {"2001:db8:7:7::1", "AB12CD", 200, token},
        {"2001:db8:7:7::2", "AB12CD", 200, token},
        {"2001:db8:7:7::3", "AB12CD", 200, token},
        {"2001:db8:7:7::4", "AB12CD", 200, token},
        {"2001:db8:7:7::5", "AB12CD", 429, ""},
        {"2001:db8:7:8::1", "AB12CD", 200, token},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client + " " + c.hash);
        const auto answer =
            server.client().Get("/init?hash=" + c.hash, {{"X-Forwarded-For", c.client}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(nlohmann::json::parse(answer->body)["access_token"], c.token);
        }
    }

    server.advance(60'000); // a minute without guesses fills it again
    const auto again =
        server.client().Get("/init?hash=ZZ0004", {{"X-Forwarded-For", "2001:db8:1:3::1"}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);

    int spent = 0;
    for (const std::string& line : server.log_lines()) {
        if (line.find("unknown install hashes") != std::string::npos) ++spent;
        for (const char* hash : {"ZZ000", "AB12CD", "2001:db8"})
            EXPECT_EQ(line.find(hash), std::string::npos) << line;
    }
    EXPECT_EQ(spent, 1);
}

} // namespace
} // namespace lumabar::test
