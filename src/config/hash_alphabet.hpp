#pragma once

#include <algorithm>
#include <string_view>

namespace lumabar {

// The install hash's alphabet and form, shared by the program and the account service.
inline constexpr std::string_view install_hash_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr std::size_t install_hash_length = 6;

constexpr bool is_install_hash(std::string_view text) {
    return text.size() == install_hash_length && std::all_of(text.begin(), text.end(), [](char c) {
               return install_hash_alphabet.find(c) != std::string_view::npos;
           });
}

} // namespace lumabar
