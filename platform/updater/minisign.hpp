#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <string_view>

namespace lumabar::updater {

// Checks a file against a minisign signature, both prehashed ("ED") and legacy ("Ed").
// public_key is the base64 of the two-line public-key file, signature the base64 of the whole
// .minisig file. Beyond minisign's own checks (key id, file signature, the trusted comment's
// global signature), the trusted comment must hold the field "version:" + version, so that an
// older signed release cannot pass for a newer one.
Result<void> verify_release_file(std::string_view public_key, std::string_view signature,
                                 const std::filesystem::path& file, std::string_view version);

} // namespace lumabar::updater
