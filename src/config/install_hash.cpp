#include "install_hash.hpp"

#include "hash_alphabet.hpp"

#include <sodium.h>

#include <cstdint>

namespace lumabar {

std::string generate_random_string() {
    constexpr std::string_view alphabet = install_hash_alphabet;
    [[maybe_unused]] static const int ready = sodium_init(); // picks and seeds the generator once
    std::string hash;
    for (std::size_t i = 0; i < install_hash_length; ++i) {
        // The slight modulo bias
        // (2^64 is not a multiple of 36) is accepted as part of the hash's definition.
        std::uint64_t value;
        randombytes_buf(&value, sizeof value);
        hash += alphabet[value % alphabet.size()];
    }
    return hash;
}

} // namespace lumabar
