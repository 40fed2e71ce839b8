// The account store on both back ends: SQLite in a temporary folder, and a real PostgreSQL server
// that tests/support/with-postgres starts and names in LUMABAR_TEST_POSTGRES.
#include "store/account_store.hpp"
#include "store/open_database.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace lumabar::server {
namespace {

// Every test runs once per value. SetUp and the name function at the end both treat whatever is
// not sqlite as PostgreSQL, so a further value needs a branch in each.
enum class Backend { sqlite, postgres };

// GoogleTest builds a new fixture for every test and parameter, so each run starts on a database
// of its own. SetUp fills target_ and cipher_, and the stores and raw connections a test opens all
// go to that one target.
class StoreTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::sqlite) {
            target_ = (dir_.path() / "accounts.db").string();
        } else {
            // Without the variable the fatal assertion ends SetUp, and GoogleTest then skips the
            // test body, so no test runs with an empty target_.
            const char* server = std::getenv("LUMABAR_TEST_POSTGRES");
            ASSERT_TRUE(server) << "run under tests/support/with-postgres";
            // Static, because the fixture object is new for each test and a plain member would
            // start again at 0. With the process id, a process 4711 makes store_4711_1, then
            // store_4711_2, and two test processes can share one server.
            static std::atomic<int> counter = 0;
            const std::string name =
                "store_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
            // A database can only be created over a connection to one that already exists, here
            // the maintenance database postgres. The name is joined into the statement because an
            // identifier cannot be a bound parameter.
            auto admin = open_database(std::string(server) + "/postgres");
            ASSERT_TRUE(admin) << admin.error().text;
            ASSERT_TRUE((*admin)->run("CREATE DATABASE " + name));
            target_ = std::string(server) + "/" + name;
        }
        // One key per test: each store gets a copy of this cipher, so tokens sealed through one
        // instance can be opened through another.
        auto cipher = TokenCipher::from_key_file(dir_.path() / "token.key");
        ASSERT_TRUE(cipher);
        cipher_.emplace(*cipher);
    }

    // One server instance's view of the database.
    AccountStore open_store() {
        // EXPECT instead of ASSERT, since GoogleTest's fatal assertions only compile in functions
        // that return void.
        auto database = open_database(target_);
        EXPECT_TRUE(database) << database.error().text;
        auto store = AccountStore::open(std::move(*database), *cipher_);
        EXPECT_TRUE(store) << store.error().text;
        return std::move(*store);
    }

    // A connection past the store, to see columns as they lie in the database or to plant rows the
    // store would not write.
    std::unique_ptr<Database> raw() { return std::move(*open_database(target_)); }

    test::TempDir dir_;
    std::string target_;
    std::optional<TokenCipher> cipher_;
};

// Whether the store knows the hash at all, linked or not.
Result<bool> registered(AccountStore& store, std::string_view hash) {
    // A failed query stays an error and does not become "not registered". An expected that holds
    // an error equals neither true nor false, so the comparisons in the tests fail on it too.
    const auto found = store.find_install(hash);
    if (!found) return std::unexpected(found.error());
    return found->has_value();
}

// The words "access" and "refresh" inside the two tokens matter: the test of sealed columns
// searches for them, and with other texts it would pass without proving anything.
const Tokens tokens{
    .access_token = "BQ-access", .refresh_token = "AQ-refresh", .issued = 1000, .expires = 3601000};

TEST_P(StoreTest, RegistrationTellsNewUnlinkedAndLinkedApart) {
    AccountStore store = open_store();
    EXPECT_EQ(store.register_install("AB12CD", 5), Registration::added);
    EXPECT_EQ(store.register_install("AB12CD", 6), Registration::unlinked);
    EXPECT_EQ(registered(store, "AB12CD"), true);
    EXPECT_EQ(registered(store, "ZZ99ZZ"), false);
    // Registered but unlinked: there is no account to find, yet find_install just below still
    // returns the install, with an empty account.
    EXPECT_EQ(store.find_account("AB12CD"), std::nullopt);
    const auto unlinked = store.find_install("AB12CD");
    ASSERT_TRUE(unlinked && *unlinked);
    EXPECT_EQ((*unlinked)->account, std::nullopt);

    EXPECT_EQ(store.link("ZZ99ZZ", tokens, "x@example.com"), false);
    EXPECT_EQ(registered(store, "ZZ99ZZ"), false) << "linking never registers";
    EXPECT_EQ(store.link("AB12CD", tokens, "x@example.com"), true);
    EXPECT_EQ(store.register_install("AB12CD", 7), Registration::linked);
    const auto account = store.find_account("AB12CD");
    ASSERT_TRUE(account && *account);
    EXPECT_EQ((*account)->tokens.access_token, "BQ-access");
    EXPECT_EQ((*account)->tokens.refresh_token, "AQ-refresh");
    EXPECT_EQ((*account)->tokens.issued, 1000);
    EXPECT_EQ((*account)->tokens.expires, 3601000);
    EXPECT_EQ((*account)->email, "x@example.com");
}

TEST_P(StoreTest, TokensAreSealedAtRest) {
    AccountStore store = open_store();
    ASSERT_EQ(store.register_install("AB12CD", 5), Registration::added);
    ASSERT_EQ(store.link("AB12CD", tokens, "x@example.com"), true);
    const auto rows = raw()->run("SELECT access_token, refresh_token FROM installs");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->rows.size(), 1u);
    for (const auto& column : rows->rows[0]) {
        // A NULL column fails here; otherwise tokens that were never written would pass as sealed.
        ASSERT_TRUE(column);
        EXPECT_EQ(column->find("access"), std::string::npos);
        EXPECT_EQ(column->find("refresh"), std::string::npos);
    }
}

TEST_P(StoreTest, AWriterThatRacedAnotherChangesNothing) {
    AccountStore store = open_store();
    ASSERT_EQ(store.register_install("AB12CD", 5), Registration::added);
    ASSERT_EQ(store.link("AB12CD", tokens, "x@example.com"), true);
    // The generation works as an optimistic lock: a writer passes the number it read, and its
    // write counts only while the row still has that number.
    const std::int64_t read = (*store.find_account("AB12CD"))->generation;

    Tokens renewed = tokens;
    renewed.access_token = "BQ-renewed";
    // The first write with this number wins and moves the generation on, so the next two calls,
    // with the same number, are stale and must leave the renewed token and the email alone.
    EXPECT_EQ(store.replace_tokens("AB12CD", read, renewed), true);
    EXPECT_EQ(store.replace_tokens("AB12CD", read, tokens), false);
    EXPECT_EQ(store.unlink("AB12CD", read), false);
    const auto account = store.find_account("AB12CD");
    EXPECT_EQ((*account)->tokens.access_token, "BQ-renewed");
    EXPECT_EQ((*account)->email, "x@example.com");

    EXPECT_EQ(store.unlink("AB12CD", (*account)->generation), true);
    EXPECT_EQ(store.find_account("AB12CD"), std::nullopt);
    // Plus one, in case unlinking moved the generation on by one: even a matching number must not
    // bring tokens back to an install without an account.
    EXPECT_EQ(store.replace_tokens("AB12CD", (*account)->generation + 1, tokens), false)
        << "an unlinked install gets no tokens back by a refresh";
    EXPECT_EQ(store.register_install("AB12CD", 9), Registration::unlinked);
}

TEST_P(StoreTest, SqlMetacharactersAreStoredAsTheyAre) {
    AccountStore store = open_store();
    const std::vector<std::string> values = {"'); DROP TABLE installs; --",
                                             "A' OR '1'='1",
                                             "\"quoted\"",
                                             "back\\slash",
                                             "%_*",
                                             "$1 $2",
                                             "semi;colon",
                                             "ünïcødé",
                                             "new\nline"};
    // All values are written before the first is read back, so one that acted as SQL or as a
    // wildcard would also spoil the rows of the others.
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(store.register_install(value, 1), Registration::added);
        Tokens odd = tokens;
        odd.access_token = value;
        odd.refresh_token = value;
        EXPECT_EQ(store.link(value, odd, value), true);
    }
    for (const std::string& value : values) {
        const auto account = store.find_account(value);
        ASSERT_TRUE(account && *account) << value;
        EXPECT_EQ((*account)->tokens.access_token, value);
        EXPECT_EQ((*account)->email, value);
    }
    // "A" is what would be left of the second value if it were cut at its quote.
    EXPECT_EQ(registered(store, "A"), false);
    // Results come back as text, so the nine rows are compared as "9". More or fewer would mean a
    // value had been split, merged or run.
    const auto count = raw()->run("SELECT COUNT(*) FROM installs");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->rows[0][0], std::to_string(values.size()));
}

TEST_P(StoreTest, InstancesOnOneDatabaseShareItAndRaceSafely) {
    // Several instances start at once against a fresh database: the schema is made once.
    std::vector<std::thread> starting;
    std::atomic<int> opened = 0;
    for (int i = 0; i < 4; ++i)
        starting.emplace_back([&] {
            auto database = open_database(target_);
            // A fatal assertion in a thread would only leave that thread's function. The failure
            // is recorded here instead, and the count after the joins shows whether all four got
            // through.
            if (!database) return ADD_FAILURE() << database.error().text;
            auto store = AccountStore::open(std::move(*database), *cipher_);
            if (!store) return ADD_FAILURE() << store.error().text;
            ++opened;
        });
    for (auto& thread : starting)
        thread.join();
    EXPECT_EQ(opened, 4);

    AccountStore first = open_store();
    AccountStore second = open_store();
    std::atomic<int> added = 0;
    std::atomic<int> unlinked = 0;
    std::vector<std::thread> registering;
    for (int i = 0; i < 8; ++i)
        registering.emplace_back([&, i] {
            // Even numbers use the first store and odd ones the second, four threads each, so
            // calls race both within one instance and between two.
            const auto registered = (i % 2 ? first : second).register_install("AB12CD", i);
            if (registered == Registration::added) ++added;
            if (registered == Registration::unlinked) ++unlinked;
        });
    for (auto& thread : registering)
        thread.join();
    // One added and seven unlinked make up all eight calls, so none ended in an error or saw a
    // second insert.
    EXPECT_EQ(added, 1);
    EXPECT_EQ(unlinked, 7);

    // Written through one instance and read through the other: an answer remembered from before
    // the link would show here.
    ASSERT_EQ(second.link("AB12CD", tokens, ""), true);
    EXPECT_EQ(first.register_install("AB12CD", 9), Registration::linked);
    EXPECT_EQ((*first.find_account("AB12CD"))->tokens.refresh_token, "AQ-refresh");
}

TEST_P(StoreTest, APendingLoginIsTakenOnceAndExpiredOnesAreDropped) {
    AccountStore store = open_store();
    const PendingLogin waiting{.hash = "AB12CD", .browser = "digest-1", .expires = 2000};
    ASSERT_TRUE(store.add_pending_login("state-1", waiting, 1000));
    // The last argument is the current time: at 1000 this login, which expires at 1500, is still
    // valid and is stored.
    ASSERT_TRUE(store.add_pending_login("state-2", {"CD34EF", "digest-2", 1500}, 1000));
    EXPECT_FALSE(store.add_pending_login("state-1", waiting, 1000)) << "a state is made once";

    // Adding at 1500 drops state-2, which expired then; state-1 lasts.
    ASSERT_TRUE(store.add_pending_login("state-3", {"EF56GH", "digest-3", 9000}, 1500));
    // No time is passed when taking; the entry comes back with its expiry, so the caller can judge
    // it.
    const auto taken = store.take_pending_login("state-1");
    ASSERT_TRUE(taken && *taken);
    EXPECT_EQ((*taken)->hash, "AB12CD");
    EXPECT_EQ((*taken)->browser, "digest-1");
    EXPECT_EQ((*taken)->expires, 2000);
    // Taking also removes the entry, so a state cannot be used twice.
    EXPECT_EQ(store.take_pending_login("state-1"), std::nullopt);
    EXPECT_EQ(store.take_pending_login("state-2"), std::nullopt);
    EXPECT_EQ(store.take_pending_login("AB12CD"), std::nullopt);
    const auto other = store.take_pending_login("state-3");
    ASSERT_TRUE(other && *other);
    EXPECT_EQ((*other)->hash, "EF56GH");
}

TEST_P(StoreTest, ADatabaseFromANewerServerIsLeftAlone) {
    { open_store(); }
    // The store opened and closed just above has made the schema_version table that this row goes
    // into.
    ASSERT_TRUE(raw()->run("INSERT INTO schema_version (version) VALUES (99)"));
    auto database = open_database(target_);
    ASSERT_TRUE(database);
    const auto store = AccountStore::open(std::move(*database), *cipher_);
    ASSERT_FALSE(store);
    EXPECT_NE(store.error().text.find("newer"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::sqlite, Backend::postgres),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must be unique. They end the full test name, as in
                             // Backends/StoreTest.TokensAreSealedAtRest/SQLite.
                             return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
                         });

} // namespace
} // namespace lumabar::server
