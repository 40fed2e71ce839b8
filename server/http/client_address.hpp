#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumabar::server {

// What limits count a client as: an IPv4 address as it is, an IPv6 address by its /64 (one host
// or household usually holds a whole /64, so single addresses would give it endless budgets).
// Empty for text that is no address.
std::string client_key(std::string_view address);

// Where a request comes from. The socket's peer, unless that peer is a proxy the config names:
// then the address that proxy reports in X-Forwarded-For, read from the right, past any other
// trusted proxy. Nobody else's X-Forwarded-For is believed.
class ClientAddresses {
  public:
    // The proxies' addresses are checked by the config.
    explicit ClientAddresses(std::span<const std::string> trusted_proxies);

    bool trusts(std::string_view peer) const;
    // The key of the client behind `peer`, given the X-Forwarded-For values in the order sent.
    std::string client_of(std::string_view peer, std::span<const std::string> forwarded_for) const;

  private:
    std::vector<std::string> trusted_; // as client_key writes them, without the /64
};

} // namespace lumabar::server
