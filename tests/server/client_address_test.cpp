// Which client a request counts against: IPv6 by its /64, and X-Forwarded-For only from a
// trusted proxy.
#include "http/client_address.hpp"

#include <gtest/gtest.h>

namespace lumabar::server {
namespace {

TEST(ClientAddress, IPv4CountsByAddressAndIPv6ByItsSlash64) {
    const struct {
        std::string address;
        std::string key;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {" 192.0.2.7 ", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"}, // a dual-stack socket's IPv4 client
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2:0:0:0:9", "2001:db8:1:2::/64"},
        {"[2001:db8:1:2::1]", "2001:db8:1:2::/64"},
        {"fe80::1%eth0", "fe80::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"}, // the next /64 is another client
        {"::1", "::/64"},
        {"", ""},
        {"unknown", ""},
        {"192.0.2.256", ""},
        {"192.0.2.7:443", ""},
        {"2001:db8::1::2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(client_key(c.address), c.key);
    }
}

TEST(ClientAddress, OnlyATrustedProxyIsBelievedAboutTheClient) {
    const std::vector<std::string> proxies{"10.0.0.1", "2001:db8:ff::1"};
    const ClientAddresses addresses(proxies);
    const struct {
        std::string peer;
        std::vector<std::string> forwarded;
        std::string client;
    } cases[] = {
        // Anyone else's header is their own word: the socket's address counts.
        {"192.0.2.7", {"198.51.100.1"}, "192.0.2.7"},
        {"2001:db8:1:2::1", {"198.51.100.1"}, "2001:db8:1:2::/64"},
        // A trusted proxy names the client, the last hop it appended.
        {"10.0.0.1", {"198.51.100.1"}, "198.51.100.1"},
        {"::ffff:10.0.0.1", {"198.51.100.1"}, "198.51.100.1"},
        {"2001:db8:ff::1", {"2001:db8:5:6::7"}, "2001:db8:5:6::/64"},
        // What the client wrote before the proxy's hop is not believed.
        {"10.0.0.1", {"203.0.113.9, 198.51.100.1"}, "198.51.100.1"},
        {"10.0.0.1", {"203.0.113.9", "198.51.100.1"}, "198.51.100.1"},
        // Past a chain of trusted proxies, to the first hop that is not one.
        {"10.0.0.1", {"203.0.113.9, 198.51.100.1, 2001:db8:ff::1"}, "198.51.100.1"},
        // Nothing usable: the proxy itself counts.
        {"10.0.0.1", {}, "10.0.0.1"},
        {"10.0.0.1", {"garbage"}, "10.0.0.1"},
        {"10.0.0.1", {"198.51.100.1, garbage"}, "10.0.0.1"},
        {"10.0.0.1", {"garbage, 198.51.100.1"}, "198.51.100.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer + " " + ::testing::PrintToString(c.forwarded));
        EXPECT_EQ(addresses.client_of(c.peer, c.forwarded), c.client);
    }
    EXPECT_TRUE(addresses.trusts("10.0.0.1"));
    EXPECT_FALSE(addresses.trusts("10.0.0.2"));
    EXPECT_FALSE(addresses.trusts("2001:db8:ff::2")) << "a proxy is one address, not its /64";
}

} // namespace
} // namespace lumabar::server
