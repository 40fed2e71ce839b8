#pragma once

#include "http.hpp"
#include "manifest.hpp"

#include <filesystem>
#include <string_view>

namespace lumabar::updater {

// Whether this user may put a new file in the executable's folder. When not (a system package),
// the package manager updates the program, not the updater.
bool folder_writable(const std::filesystem::path& executable);

// Downloads the release into a temporary file beside the executable, checks its signature,
// gives it the executable's mode (owner-executable at least) and renames it over the
// executable. On any failure the temporary file is removed and nothing is replaced.
Result<void> download_and_install(HttpClient& http, const Release& release,
                                  std::string_view public_key,
                                  const std::filesystem::path& executable);

} // namespace lumabar::updater
