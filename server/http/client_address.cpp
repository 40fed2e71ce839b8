#include "client_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ranges>

namespace lumabar::server {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The address in one canonical spelling, an IPv4-mapped IPv6 address as IPv4; empty when `text`
// is no address. A zone ("%eth0") is dropped.
std::string canonical(std::string_view text, bool whole_v6 = true) {
    text = trimmed(text);
    if (text.starts_with('[') && text.ends_with(']')) text = text.substr(1, text.size() - 2);
    const std::string plain(text.substr(0, text.find('%')));
    std::array<unsigned char, 16> bytes{};
    std::array<char, INET6_ADDRSTRLEN> out{};
    if (inet_pton(AF_INET, plain.c_str(), bytes.data()) == 1)
        return inet_ntop(AF_INET, bytes.data(), out.data(), out.size());
    if (inet_pton(AF_INET6, plain.c_str(), bytes.data()) != 1) return {};
    constexpr std::array<unsigned char, 12> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(mapped.begin(), mapped.end(), bytes.begin()))
        return inet_ntop(AF_INET, bytes.data() + 12, out.data(), out.size());
    if (whole_v6) return inet_ntop(AF_INET6, bytes.data(), out.data(), out.size());
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return std::string(inet_ntop(AF_INET6, bytes.data(), out.data(), out.size())) + "/64";
}

} // namespace

std::string client_key(std::string_view address) {
    return canonical(address, false);
}

ClientAddresses::ClientAddresses(std::span<const std::string> trusted_proxies) {
    for (const std::string& proxy : trusted_proxies)
        trusted_.push_back(canonical(proxy));
}

bool ClientAddresses::trusts(std::string_view peer) const {
    const std::string address = canonical(peer);
    return !address.empty() && std::ranges::find(trusted_, address) != trusted_.end();
}

std::string ClientAddresses::client_of(std::string_view peer,
                                       std::span<const std::string> forwarded_for) const {
    if (!trusts(peer)) return client_key(peer);
    std::vector<std::string_view> hops;
    for (const std::string& value : forwarded_for)
        for (const auto part : std::views::split(std::string_view(value), ','))
            hops.emplace_back(part.begin(), part.end());
    // Each proxy appends the address it was reached from; the first one from the right that is
    // not a trusted proxy is the client. Text that is no address ends the walk: whoever wrote
    // it is not to be believed, so the last proxy that was counts.
    std::string client = client_key(peer);
    for (const std::string_view hop : std::views::reverse(hops)) {
        const std::string key = client_key(hop);
        if (key.empty()) break;
        client = key;
        if (!trusts(hop)) break;
    }
    return client;
}

} // namespace lumabar::server
