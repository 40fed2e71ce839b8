/*
 * Makes, digests and compares tokens with libsodium. Tokens and digests share one text form,
 * URL-safe base64 without padding.
 */
#include "random_token.hpp"

#include <sodium.h>

#include <vector>

namespace lumabar::server {
namespace {

std::string url_base64(const unsigned char* data, std::size_t size) {
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The length from libsodium includes a closing zero byte: 32 bytes need 44 places for 43
    // characters, and the resize below cuts the zero off.
    std::string text(sodium_base64_ENCODED_LEN(size, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, variant);
    text.resize(text.find('\0'));
    return text;
}

} // namespace

std::string random_token(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    return url_base64(raw.data(), raw.size());
}

// No key or salt goes in, so one token always gives the same digest and can be matched by it.
std::string token_digest(std::string_view token) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return url_base64(digest, sizeof digest);
}

bool same_token(std::string_view a, std::string_view b) {
    // Sizes are compared first because sodium_memcmp reads the same number of bytes from both.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace lumabar::server
