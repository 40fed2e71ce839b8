#pragma once

#include "base/error.hpp"
#include "platform/updater/semver.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lumabar::updater {

// What an update service offers for one platform.
struct Release {
    semver::Version version;
    std::string version_text; // as offered, without a leading "v"
    std::string notes;
    std::string url;
    std::string signature; // base64 of the whole minisign signature file
};

// Reads a release manifest: `version` (or `name`), optional `notes` and `pub_date`, and `url` +
// `signature` either at the top level or under `platforms[platform]`.
Result<Release> read_manifest(std::string_view body, std::string_view platform);

// The update service's answer to a check: a release newer than `running`, or none when 204
// or when the offered version is not newer. Any other status is an error.
Result<std::optional<Release>> newer_release(long status, std::string_view body,
                                             std::string_view platform,
                                             const semver::Version& running);

} // namespace lumabar::updater
