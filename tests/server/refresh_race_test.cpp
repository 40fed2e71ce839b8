// A refresh that loses a race with another writer (a second instance, a new login) leaves the
// winner's record in place.
#include "account/account_service.hpp"
#include "store/sqlite_database.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace lumabar::server {
namespace {

// Spotify as seen from inside a refresh: the test writes to the store while it is under way.
class RacingSpotify final : public SpotifyClient {
  public:
    std::function<void()> during_refresh;
    SpotifyResult<TokenGrant> answer = TokenGrant{"access-mine", "refresh-mine", 3600};

    SpotifyResult<TokenGrant> exchange_code(std::string_view) override { return answer; }
    SpotifyResult<TokenGrant> refresh(std::string_view) override {
        during_refresh();
        return answer;
    }
    std::string account_email(std::string_view) override { return ""; }
};

TEST(RefreshRace, TheOtherWritersRecordStands) {
    const SpotifyError dead{SpotifyError::invalid_grant, "invalid_grant"};
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "Spotify refuses the old refresh token" : "Spotify renews it");
        test::TempDir dir;
        auto store = AccountStore::open(*open_sqlite(dir.path() / "accounts.db", 1),
                                        *TokenCipher::from_key_file(dir.path() / "token.key"));
        ASSERT_TRUE(store);
        std::int64_t now = 1'000'000;
        RacingSpotify spotify;
        AccountService accounts(
            *store, &spotify, [&] { return now; }, [](const std::string&) {});
        ASSERT_TRUE(store->register_install("AB12CD", now));
        ASSERT_EQ(store->link("AB12CD", {"access-old", "refresh-old", now, now + 3'600'000}, "a@b"),
                  true);

        now += AccountService::refresh_after + 1;
        if (refused) spotify.answer = std::unexpected(dead);
        spotify.during_refresh = [&] {
            ASSERT_EQ(
                store->link("AB12CD", {"access-theirs", "refresh-theirs", now, now + 1}, "c@d"),
                true);
        };
        const auto answer = accounts.init("AB12CD");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->access_token, "access-theirs");
        EXPECT_EQ(answer->email, "c@d");
        const auto stored = store->find_account("AB12CD");
        ASSERT_TRUE(stored && *stored);
        EXPECT_EQ((*stored)->tokens.refresh_token, "refresh-theirs");
    }
}

} // namespace
} // namespace lumabar::server
