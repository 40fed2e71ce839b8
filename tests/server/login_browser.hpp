#pragma once

#include <httplib.h>

#include <map>
#include <string>

namespace lumabar::test {

// One browser, as far as the login needs it: it keeps the service's cookies and sends them
// back, and says where its form posts come from as browsers do.
class LoginBrowser {
  public:
    LoginBrowser(std::string host, int port) : host_(std::move(host)), port_(port) {}

    httplib::Result get(const std::string& target);
    // A form post from a page at `origin`, as a browser sends it: Origin and Sec-Fetch-Site
    // ("same-origin" when `origin` is the service's own, else "cross-site").
    httplib::Result post_form(const std::string& target, const std::string& body,
                              const std::string& origin, const std::string& own_origin);

    std::string cookie(const std::string& name) const;
    // Every Set-Cookie of the last answer, as sent.
    const std::vector<std::string>& last_set_cookies() const { return set_cookies_; }

  private:
    httplib::Headers cookie_header() const;
    void keep(const httplib::Result& answer);

    std::string host_;
    int port_;
    std::map<std::string, std::string> cookies_;
    std::vector<std::string> set_cookies_;
};

// The confirmation form's token in the service's link page; empty when the page has none.
std::string form_token(const std::string& page);

} // namespace lumabar::test
