#pragma once

#include "http.hpp"
#include "manifest.hpp"

#include <filesystem>
#include <string_view>

namespace lumabar::updater {

// Whether this user may put a new file in the executable's folder. When not (a system package),
// the package manager updates the program, not the updater.
bool folder_writable(const std::filesystem::path& executable);

// Whether a system package owns the file (dpkg-query -S says so). Its package manager updates
// it: replacing it would leave the package's records wrong, even where the user may write.
bool owned_by_package(const std::filesystem::path& file);

// Downloads the release into a temporary file beside the executable, checks its signature,
// gives it the executable's mode (owner-executable at least) and renames it over the
// executable. On any failure the temporary file is removed and nothing is replaced.
Result<void> download_and_install(HttpClient& http, const Release& release,
                                  std::string_view public_key,
                                  const std::filesystem::path& executable);

} // namespace lumabar::updater
