#pragma once

#include <string>
#include <string_view>

namespace httplib {
struct Request;
}

namespace lumabar::server {

// The cookies of the login pages: HttpOnly, for the whole site. Behind https they are also
// Secure and named with the __Host- prefix, which keeps them to this host alone.
class LoginCookies {
  public:
    explicit LoginCookies(bool https) : https_(https) {}

    // A Set-Cookie value that lasts `max_age` seconds (0: gone at once). `same_site` is
    // "Strict" or "Lax".
    std::string set(std::string_view name, std::string_view value, std::string_view same_site,
                    int max_age) const;
    // The cookie's value in the request; empty when it has none.
    std::string read(const httplib::Request& req, std::string_view name) const;

  private:
    std::string full_name(std::string_view name) const;

    bool https_;
};

} // namespace lumabar::server
