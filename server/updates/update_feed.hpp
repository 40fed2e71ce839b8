#pragma once

#include "base/error.hpp"
#include "platform/updater/semver.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumabar::server {

// The releases folder as the release signer lays it out: {target}.json, one manifest per target,
// and files/ with what the manifests point at.
class UpdateFeed {
  public:
    explicit UpdateFeed(std::filesystem::path releases_dir) : dir_(std::move(releases_dir)) {}

    // A target name is short and plain ("linux"); anything else names no manifest.
    static bool is_target(std::string_view target);
    // A version as the updater sends it or a manifest carries it; a leading "v" is ignored.
    static Result<semver::Version> version_of(std::string_view text);

    // The manifest when it offers a version above `current`; none when it does not or there is
    // no manifest. A manifest that cannot be read is an error.
    Result<std::optional<std::string>> offer(std::string_view target,
                                             const semver::Version& current) const;

    // The version text of the target's manifest as it is written, for a latest-release answer;
    // none when there is no manifest. A manifest that cannot be read is an error.
    Result<std::optional<std::string>> latest_version(std::string_view target) const;

    // The release file of that name, when the name is plain and the file is there.
    std::optional<std::filesystem::path> release_file(std::string_view name) const;

  private:
    // The manifest's text and its version ("version", else "name"), or none without a manifest.
    struct Manifest {
        std::string text;
        std::string version;
    };
    Result<std::optional<Manifest>> manifest(std::string_view target) const;

    std::filesystem::path dir_;
};

} // namespace lumabar::server
