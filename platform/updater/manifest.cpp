#include "manifest.hpp"

#include "rfc3339.hpp"

#include <nlohmann/json.hpp>

namespace lumabar::updater {
namespace {

using nlohmann::json;

std::unexpected<Error> unreadable(std::string_view why) {
    return fail("unreadable release manifest: " + std::string(why));
}

// A text field; absent is none, any other type is an error.
Result<std::optional<std::string>> text_field(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (!found->is_string()) return unreadable(std::string(key) + " is not text");
    return found->get<std::string>();
}

Result<std::string> required_text(const json& object, const char* key, std::string_view where) {
    auto value = text_field(object, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return unreadable(std::string("no ") + key + std::string(where));
    return **value;
}

} // namespace

Result<Release> read_manifest(std::string_view body, std::string_view platform) {
    const json manifest = json::parse(body, nullptr, false);
    if (manifest.is_discarded()) return unreadable("not JSON");
    if (!manifest.is_object()) return unreadable("not an object");

    Release release;
    auto version = text_field(manifest, "version");
    if (version && !*version) version = text_field(manifest, "name");
    if (!version) return std::unexpected(version.error());
    if (!*version) return unreadable("no version");
    std::string_view text = **version;
    if (text.starts_with('v')) text.remove_prefix(1);
    auto parsed = semver::parse(text);
    if (!parsed) return unreadable(parsed.error().text);
    release.version = *parsed;
    release.version_text = std::string(text);

    auto notes = text_field(manifest, "notes");
    if (!notes) return std::unexpected(notes.error());
    release.notes = notes->value_or("");
    auto date = text_field(manifest, "pub_date");
    if (!date) return std::unexpected(date.error());
    if (*date && !is_rfc3339(**date)) return unreadable("pub_date is not an RFC 3339 date");

    const json* download = &manifest;
    std::string where;
    if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
        if (!platforms->is_object()) return unreadable("platforms is not an object");
        const auto entry = platforms->find(std::string(platform));
        if (entry == platforms->end())
            return unreadable("no download for " + std::string(platform));
        if (!entry->is_object()) return unreadable(std::string(platform) + " is not an object");
        download = &*entry;
        where = " for " + std::string(platform);
    }
    auto url = required_text(*download, "url", where);
    if (!url) return std::unexpected(url.error());
    auto signature = required_text(*download, "signature", where);
    if (!signature) return std::unexpected(signature.error());
    release.url = std::move(*url);
    release.signature = std::move(*signature);
    return release;
}

Result<std::optional<Release>> newer_release(long status, std::string_view body,
                                             std::string_view platform,
                                             const semver::Version& running) {
    if (status == 204) return std::nullopt;
    if (status != 200)
        return fail("the update service answered with status " + std::to_string(status));
    auto release = read_manifest(body, platform);
    if (!release) return std::unexpected(release.error());
    if (!(release->version > running)) return std::nullopt;
    return std::optional<Release>(std::move(*release));
}

} // namespace lumabar::updater
