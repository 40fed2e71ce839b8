#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace lumabar::test {

// A loopback stand-in for Spotify's accounts service (authorize page, token endpoint) and the
// Web API's current-user profile, with the failures a test needs on demand.
class FakeSpotify {
  public:
    FakeSpotify(std::string client_id, std::string client_secret, int port = 0);
    ~FakeSpotify();
    FakeSpotify(const FakeSpotify&) = delete;
    FakeSpotify& operator=(const FakeSpotify&) = delete;

    std::string base_url() const; // "http://127.0.0.1:PORT": accounts service and Web API
    int port() const { return port_; }

    // What the authorize page hands the browser for this redirect address.
    std::string grant_code(const std::string& redirect_uri);
    // 0 answers normally; any other status answers every token request with it.
    void fail_token_requests(int status);
    // Refreshing hands out a new refresh token and retires the old one.
    void rotate_refresh_tokens(bool rotate);
    // None: the profile carries no e-mail (the scope was not granted).
    void set_email(std::optional<std::string> email);
    // Every refresh token handed out so far now answers invalid_grant.
    void revoke_refresh_tokens();

    int token_requests(const std::string& grant_type) const;
    std::string last_access_token() const;
    // Every token, code and secret this fake made or knows: none may reach a log.
    std::vector<std::string> secrets() const;

  private:
    struct Grant {
        std::string redirect_uri;
    };

    std::string client_id_;
    std::string client_secret_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    int counter_ = 0;
    int failure_status_ = 0;
    bool rotate_ = false;
    std::optional<std::string> email_ = "listener@example.com";
    std::map<std::string, Grant> codes_;
    std::set<std::string> live_refresh_;
    std::set<std::string> live_access_;
    std::vector<std::string> issued_;
    std::map<std::string, int> token_requests_;
    std::string last_access_;
};

} // namespace lumabar::test
