#include "update_feed.hpp"

#include "platform/host/file_io.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>

namespace lumabar::server {
namespace {

bool plain_name(std::string_view name, std::string_view extra) {
    return !name.empty() && name.size() <= 128 && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), [&](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || extra.find(c) != std::string_view::npos;
           });
}

} // namespace

bool UpdateFeed::is_target(std::string_view target) {
    return plain_name(target, "");
}

Result<semver::Version> UpdateFeed::version_of(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    return semver::parse(text);
}

Result<std::optional<UpdateFeed::Manifest>> UpdateFeed::manifest(std::string_view target) const {
    if (!is_target(target)) return std::nullopt;
    const std::filesystem::path file = dir_ / (std::string(target) + ".json");
    auto text = read_whole_file(file);
    if (!text) {
        if (!path_present(file)) return std::nullopt;
        return std::unexpected(text.error());
    }
    const auto manifest = nlohmann::json::parse(*text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        return fail(file.string() + ": not a JSON object");
    for (const char* key : {"version", "name"}) {
        const auto found = manifest.find(key);
        if (found == manifest.end() || !found->is_string()) continue;
        std::string version = found->get<std::string>();
        if (auto parsed = version_of(version); !parsed)
            return fail(file.string() + ": \"" + key + "\": " + parsed.error().text);
        return Manifest{std::move(*text), std::move(version)};
    }
    return fail(file.string() + ": no \"version\"");
}

Result<std::optional<std::string>> UpdateFeed::offer(std::string_view target,
                                                     const semver::Version& current) const {
    auto found = manifest(target);
    if (!found) return std::unexpected(found.error());
    if (!*found || !(*version_of((*found)->version) > current)) return std::nullopt;
    return std::optional<std::string>(std::move((*found)->text));
}

Result<std::optional<std::string>> UpdateFeed::latest_version(std::string_view target) const {
    auto found = manifest(target);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::nullopt;
    return std::optional<std::string>(std::move((*found)->version));
}

std::optional<std::filesystem::path> UpdateFeed::release_file(std::string_view name) const {
    if (!plain_name(name, ".+")) return std::nullopt;
    std::filesystem::path file = dir_ / "files" / std::string(name);
    struct stat info;
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return file;
}

} // namespace lumabar::server
