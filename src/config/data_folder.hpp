#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace lumabar {

// The environment variables the data folder depends on; tests build one by hand.
struct Environment {
    std::optional<std::string> home;
    std::optional<std::string> xdg_data_home;

    static Environment from_process();
};

// The per-user data folder holding "hash.conf" and "app.conf". The page's file service must
// use this same function so that both sides name one folder. Fails when HOME is unset or is
// not valid UTF-8, with a text beginning "Failed to get home directory".
Result<std::filesystem::path> data_folder(const Environment& env);

} // namespace lumabar
