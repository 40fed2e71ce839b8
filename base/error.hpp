#pragma once

#include <expected>
#include <string>
#include <utility>

namespace lumabar {

// A failure a person can read; travels up as a value until main prints it.
struct Error {
    std::string text;
};

template <typename T> using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error{std::move(text)});
}

} // namespace lumabar
