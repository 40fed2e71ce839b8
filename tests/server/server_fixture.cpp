#include "server_fixture.hpp"

#include "platform/host/file_io.hpp"
#include "store/sqlite_database.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>

namespace lumabar::test {

ServerFixture::ServerFixture(Options options) : spotify_(client_id, client_secret) {
    const std::string spotify =
        options.spotify_base.empty() ? spotify_.base_url() : options.spotify_base;
    std::string config = std::string(R"({"listen": "127.0.0.1:0", "public_base_url": ")") +
                         public_base_url + R"(", "spotify_accounts_base": ")" + spotify +
                         R"(", "spotify_api_base": ")" + spotify +
                         R"(", "database": "accounts.db", "key_file": "token.key")";
    if (options.login) {
        config += R"(, "client_id": ")" + std::string(client_id) +
                  R"(", "client_secret_file": "secret.txt")";
        std::ofstream(dir_.path() / "secret.txt") << client_secret << "\n";
    }
    config += options.limits + options.extra_config + "}";
    std::ofstream(dir_.path() / "config.json") << config;

    const auto loaded = server::load_config(dir_.path() / "config.json");
    if (!loaded) throw std::runtime_error(loaded.error().text);
    const auto clock = [this] { return now_.load(); };
    auto app = server::ServerApp::create(*loaded, clock, clock, [this](const std::string& line) {
        const std::lock_guard lock(log_mutex_);
        log_.push_back(line);
    });
    if (!app) throw std::runtime_error(app.error().text);
    app_ = std::move(*app);
    const auto port = app_->bind();
    if (!port) throw std::runtime_error(port.error().text);
    port_ = *port;
    thread_ = std::thread([this] { app_->run(); });
}

ServerFixture::~ServerFixture() {
    app_->stop();
    thread_.join();
    // Whatever the test did, no secret of the install, the user or the app reached the log.
    auto secrets = spotify_.secrets();
    secrets.push_back(client_secret);
    for (const std::string& line : log_lines())
        for (const std::string& secret : secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

httplib::Client ServerFixture::client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(20, 0);
    return client;
}

int ServerFixture::register_install(const std::string& hash) const {
    const auto answer = client().Post("/create_lumabar_user", nlohmann::json{{"hash", hash}}.dump(),
                                      "application/json");
    return answer ? answer->status : -1;
}

nlohmann::json ServerFixture::init(const std::string& hash) const {
    const auto answer = client().Get("/init?hash=" + hash);
    if (!answer || answer->status != 200) {
        ADD_FAILURE() << "init answered " << (answer ? answer->status : -1);
        return {};
    }
    return nlohmann::json::parse(answer->body);
}

std::string ServerFixture::confirm(LoginBrowser& browser, const std::string& hash) const {
    const auto page = browser.get(std::string("/link?client_id=") + client_id + "&state=" + hash);
    if (!page || page->status != 200) return {};
    const auto sent =
        browser.post_form("/link", "hash=" + hash + "&token=" + form_token(page->body),
                          public_base_url, public_base_url);
    if (!sent || sent->status != 303) return {};
    return sent->get_header_value("Location");
}

httplib::Result ServerFixture::back_from_spotify(LoginBrowser& browser,
                                                 const std::string& authorize) const {
    const std::string spotify = spotify_.base_url();
    if (!authorize.starts_with(spotify)) return httplib::Result(nullptr, httplib::Error::Unknown);
    httplib::Client fake("127.0.0.1", spotify_.port());
    const auto redirect = fake.Get(authorize.substr(spotify.size()));
    const std::string back = redirect ? redirect->get_header_value("Location") : "";
    if (!back.starts_with(public_base_url))
        return httplib::Result(nullptr, httplib::Error::Unknown);
    return browser.get(back.substr(std::string(public_base_url).size()));
}

httplib::Result ServerFixture::back_with(LoginBrowser& browser, const std::string& authorize,
                                         const std::string& query) const {
    const auto state = authorize.find("&state=");
    if (state == std::string::npos) return httplib::Result(nullptr, httplib::Error::Unknown);
    return browser.get("/login?" + query + authorize.substr(state));
}

httplib::Result ServerFixture::login(const std::string& hash) {
    LoginBrowser person = browser();
    return back_from_spotify(person, confirm(person, hash));
}

std::vector<std::string> ServerFixture::log_lines() const {
    const std::lock_guard lock(log_mutex_);
    return log_;
}

long long ServerFixture::count_installs() const {
    auto database = server::open_sqlite(dir_.path() / "accounts.db", 1);
    if (!database) throw std::runtime_error(database.error().text);
    const auto rows = (*database)->run("SELECT COUNT(*) FROM installs");
    if (!rows) throw std::runtime_error(rows.error().text);
    long long count = -1;
    const std::string& text = *rows->rows.at(0).at(0);
    std::from_chars(text.data(), text.data() + text.size(), count);
    return count;
}

} // namespace lumabar::test
