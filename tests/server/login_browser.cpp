#include "login_browser.hpp"

namespace lumabar::test {

httplib::Headers LoginBrowser::cookie_header() const {
    std::string jar;
    for (const auto& [name, value] : cookies_)
        jar += (jar.empty() ? "" : "; ") + name + "=" + value;
    if (jar.empty()) return {};
    return {{"Cookie", jar}};
}

void LoginBrowser::keep(const httplib::Result& answer) {
    set_cookies_.clear();
    if (!answer) return;
    for (std::size_t i = 0; i < answer->get_header_value_count("Set-Cookie"); ++i) {
        const std::string line = answer->get_header_value("Set-Cookie", i);
        set_cookies_.push_back(line);
        const std::string pair = line.substr(0, line.find(';'));
        const auto equals = pair.find('=');
        const std::string name = pair.substr(0, equals);
        const std::string value = pair.substr(equals + 1);
        // Max-Age=0, as the service clears a cookie, or an empty value: gone.
        if (value.empty() || line.find("Max-Age=0") != std::string::npos)
            cookies_.erase(name);
        else
            cookies_[name] = value;
    }
}

httplib::Result LoginBrowser::get(const std::string& target) {
    httplib::Client client(host_, port_);
    client.set_read_timeout(20, 0);
    auto answer = client.Get(target, cookie_header());
    keep(answer);
    return answer;
}

httplib::Result LoginBrowser::post_form(const std::string& target, const std::string& body,
                                        const std::string& origin, const std::string& own_origin) {
    httplib::Client client(host_, port_);
    client.set_read_timeout(20, 0);
    httplib::Headers headers = cookie_header();
    headers.emplace("Origin", origin);
    headers.emplace("Sec-Fetch-Site", origin == own_origin ? "same-origin" : "cross-site");
    auto answer = client.Post(target, headers, body, "application/x-www-form-urlencoded");
    keep(answer);
    return answer;
}

std::string LoginBrowser::cookie(const std::string& name) const {
    const auto found = cookies_.find(name);
    return found == cookies_.end() ? "" : found->second;
}

std::string form_token(const std::string& page) {
    const std::string marker = "name=\"token\" value=\"";
    const auto at = page.find(marker);
    if (at == std::string::npos) return {};
    const auto begin = at + marker.size();
    return page.substr(begin, page.find('"', begin) - begin);
}

} // namespace lumabar::test
