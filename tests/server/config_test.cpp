/*
 * Checks how JSON configuration text becomes a server configuration: first the values filled in or
 * derived when it is accepted, then the message given when it is refused. Both tests write a
 * secret file into a temporary folder and pass that folder to parse_config, which resolves
 * relative file names against it. No server is started; the tests look only at the returned value
 * or its error text.
 */
#include "config/server_config.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace lumabar::server {
namespace {

TEST(ServerConfig, DefaultsAndPathsFromTheConfigsFolder) {
    test::TempDir dir;
    // The blanks and newline around the secret are there to be trimmed: the value expected below
    // is "the-secret" alone.
    std::ofstream(dir.path() / "secret") << "  the-secret\n";
    const auto config = parse_config(
        R"({"client_id": "abc", "client_secret_file": "secret", "key_file": "/etc/k",
            "public_base_url": "https://accounts.example/base/"})",
        dir.path());
    ASSERT_TRUE(config) << config.error().text;
    EXPECT_EQ(config->listen_host, "127.0.0.1");
    EXPECT_EQ(config->listen_port, 8788);
    // The trailing slash given above is gone, so login_redirect() yields ".../base/login" with one
    // slash before "login".
    EXPECT_EQ(config->public_base_url, "https://accounts.example/base");
    EXPECT_EQ(config->client_secret, "the-secret");
    EXPECT_EQ(config->spotify_accounts_base, "https://accounts.spotify.com");
    EXPECT_EQ(config->spotify_api_base, "https://api.spotify.com");
    // The database and releases defaults sit in the folder passed to parse_config, while the
    // absolute key_file is kept as written.
    EXPECT_EQ(config->database, (dir.path() / "accounts.db").string());
    EXPECT_EQ(config->key_file, "/etc/k");
    EXPECT_EQ(config->releases_dir, dir.path() / "releases");
    EXPECT_EQ(config->page_origin, "lumabar://localhost");
    EXPECT_EQ(config->release_owner + "/" + config->release_repo, "lumabar/lumabar");
    EXPECT_TRUE(config->login_set_up());
    EXPECT_EQ(config->login_redirect(), "https://accounts.example/base/login");
    EXPECT_EQ(config->limits.register_per_day, 20);
    EXPECT_EQ(config->limits.release_per_minute, 30);
    EXPECT_EQ(config->limits.unknown_hash_per_minute, 60);
    EXPECT_EQ(config->connections.request_deadline_seconds, 10);
    EXPECT_EQ(config->connections.per_client, 8);
    EXPECT_TRUE(config->trusted_proxies.empty());

    // Brackets set the IPv6 host off from the port: "[::1]:9000" gives host "::1" and port 9000.
    // They return in the public URL, which is derived from the listen address because none is
    // configured. Leaving out both client_id and client_secret_file is accepted and means login is
    // not set up.
    const auto bare = parse_config(R"({"listen": "[::1]:9000",
                                       "database": "postgresql://u@db.example/lumabar",
                                       "release_owner": "me", "release_repo": "widget",
                                       "trusted_proxies": ["10.0.0.1", "2001:db8::1"],
                                       "request_deadline_seconds": 30})",
                                   dir.path());
    ASSERT_TRUE(bare) << bare.error().text;
    EXPECT_EQ(bare->listen_host, "::1");
    EXPECT_EQ(bare->listen_port, 9000);
    EXPECT_EQ(bare->public_base_url, "http://[::1]:9000");
    EXPECT_EQ(bare->database, "postgresql://u@db.example/lumabar");
    EXPECT_TRUE(bare->uses_postgres());
    EXPECT_FALSE(bare->login_set_up());
    EXPECT_EQ(bare->release_owner + "/" + bare->release_repo, "me/widget");
    EXPECT_EQ(bare->trusted_proxies, (std::vector<std::string>{"10.0.0.1", "2001:db8::1"}));
    EXPECT_EQ(bare->connections.request_deadline_seconds, 30);
}

TEST(ServerConfig, WhatIsWrongIsNamed) {
    test::TempDir dir;
    // A file that exists but holds only white space fails differently from an absent one: with a
    // client_id, "blank" gives "holds no secret" and "missing" gives "cannot be read".
    std::ofstream(dir.path() / "blank") << " \n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "not one JSON object"},
        {"[]", "not one JSON object"},
        {R"({"listen": "127.0.0.1:8788",})", "not one JSON object"},
        {R"({"lisen": "127.0.0.1:8788"})", R"(unknown key "lisen")"},
        {R"({"listen": "127.0.0.1"})", R"("listen" must be host:port)"},
        {R"({"listen": "127.0.0.1:70000"})", R"("listen" must be host:port)"},
        {R"({"listen": ":8788"})", R"("listen" must be host:port)"},
        {R"({"listen": 8788})", R"("listen" must be non-empty text)"},
        {R"({"public_base_url": "ftp://x"})", R"("public_base_url" must be an http)"},
        {R"({"spotify_api_base": "https://x/?q"})", R"("spotify_api_base" must be an http)"},
        {R"({"client_id": "abc"})", R"("client_id" and "client_secret_file" go together)"},
        {R"({"client_secret_file": "blank"})", R"("client_id" and "client_secret_file")"},
        {R"({"client_id": "", "client_secret_file": "blank"})", R"("client_id" must be)"},
        {R"({"client_id": "a", "client_secret_file": "missing"})",
         "the client secret cannot be read"},
        {R"({"client_id": "a", "client_secret_file": "blank"})", "holds no secret"},
        {R"({"init_per_minute": 0})", R"("init_per_minute" must be a whole number)"},
        {R"({"login_per_minute": 1.5})", R"("login_per_minute" must be a whole number)"},
        {R"({"database": ""})", R"("database" must be non-empty text)"},
        {R"({"request_deadline_seconds": 3601})",
         R"("request_deadline_seconds" must be a whole number from 1 to 3600)"},
        {R"({"connections_per_client": 0})", R"("connections_per_client" must be a whole number)"},
        {R"({"trusted_proxies": "10.0.0.1"})", R"("trusted_proxies" must be a list of IP)"},
        {R"({"trusted_proxies": ["10.0.0.0/8"]})", R"("trusted_proxies" must be a list of IP)"},
        {R"({"trusted_proxies": ["proxy.example"]})", R"("trusted_proxies" must be a list)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto config = parse_config(c.text, dir.path());
        // The assertion ends the whole test at the first text that is wrongly accepted, because
        // error() below needs a refused result; later cases then do not run.
        ASSERT_FALSE(config);
        // Only a fragment is searched for, so the rest of the message can be reworded without
        // touching the table.
        EXPECT_NE(config.error().text.find(c.error), std::string::npos) << config.error().text;
    }
}

} // namespace
} // namespace lumabar::server
