#pragma once

// Install identity: the per-user data folder, its two files and the install hash.
//
// Entry points:
//   create_folder_and_files  run once at start-up, before any window exists
//   data_folder              the folder itself (data_folder.hpp), shared with the file service
//   generate_random_string   a new install hash (install_hash.hpp)
//   send_api_request         registers a hash with the account service (registration.hpp)

#include "data_folder.hpp"
#include "install_hash.hpp"
#include "registration.hpp"
#include "startup_error.hpp"

#include <expected>
#include <ostream>
#include <string_view>

namespace lumabar {

// Makes sure the data folder exists with an "app.conf" (created empty) and a non-blank
// "hash.conf". When "hash.conf" is missing or blank, a new hash is drawn and registered with
// the account service, and stored only once the service accepted it; a refused registration is
// written as one line to `diagnostics` and is not an error. The first file-system failure ends
// the routine as a non-fatal StartupError; a missing HOME or HTTP client is a fatal one.
std::expected<void, StartupError> create_folder_and_files(const Environment& env,
                                                          std::string_view account_api_base,
                                                          std::ostream& diagnostics);

} // namespace lumabar
