#pragma once

#include "base/error.hpp"

#include <sodium.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumabar::server {

// Seals the Spotify tokens kept in the database (XSalsa20-Poly1305, crypto_secretbox) under a
// key that never leaves its file.
class TokenCipher {
  public:
    using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

    explicit TokenCipher(const Key& key) : key_(key) {}

    // Reads the key; a missing file is made first, with a fresh key, readable by its owner only.
    static Result<TokenCipher> from_key_file(const std::filesystem::path& file);

    // base64 of a fresh nonce followed by the box.
    std::string seal(std::string_view plain) const;
    Result<std::string> open(std::string_view sealed) const;

  private:
    Key key_;
};

} // namespace lumabar::server
