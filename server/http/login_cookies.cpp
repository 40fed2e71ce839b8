/*
 * Writes and reads the login cookies. set() and read() both name them through full_name(), so a
 * cookie set with the https prefix is also looked for with it.
 */
#include "login_cookies.hpp"

#include <httplib.h>

#include <ranges>

namespace lumabar::server {

std::string LoginCookies::full_name(std::string_view name) const {
    return (https_ ? "__Host-" : "") + std::string(name);
}

std::string LoginCookies::set(std::string_view name, std::string_view value,
                              std::string_view same_site, int max_age) const {
    // Browsers accept a __Host- name only with Secure, Path=/ and no Domain, so none may be added
    // here.
    return full_name(name) + "=" + std::string(value) +
           "; Path=/; Max-Age=" + std::to_string(max_age) +
           "; HttpOnly; SameSite=" + std::string(same_site) + (https_ ? "; Secure" : "");
}

std::string LoginCookies::read(const httplib::Request& req, std::string_view name) const {
    const std::string wanted = full_name(name);
    for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        for (const auto part : std::views::split(std::string_view(header), ';')) {
            std::string_view pair(part.begin(), part.end());
            while (pair.starts_with(' '))
                pair.remove_prefix(1);
            // The '=' must follow the name directly: a search for "a" passes over "ab=1".
            if (pair.starts_with(wanted) && pair.size() > wanted.size() &&
                pair[wanted.size()] == '=')
                return std::string(pair.substr(wanted.size() + 1));
        }
    }
    return {};
}

} // namespace lumabar::server
