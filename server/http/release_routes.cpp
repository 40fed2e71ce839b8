// The updater's update check and release files, and the Update page's latest release.
#include "http/answers.hpp"
#include "routes.hpp"

#include <httplib.h>

#include <fstream>
#include <memory>

namespace lumabar::server {
namespace {

// Answers 404 when the file can't be opened or measured, before any content is promised. The
// stream is shared with the provider below, which the library runs after this function has
// returned.
void serve_file(httplib::Response& res, const std::filesystem::path& file) {
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!*in || ec) {
        answer_error(res, 404, "not found");
        return;
    }
    res.set_content_provider(
        size, "application/octet-stream",
        [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // One call sends at most 64 KiB, and the library calls again from the new offset:
            // 150,000 bytes go out as 65,536, 65,536 and 18,928.
            char buffer[64 * 1024];
            // Each call seeks to its own offset, since a range request need not start at 0.
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
            const std::streamsize got = in->gcount();
            // False ends the transfer: the file gave no more bytes, or the client's side took
            // none.
            return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
        });
}

} // namespace

// The first two routes answer from what feed_ knows of the releases, the third sends a file it
// names. Errors from the feed are logged and answered with a plain 500.
void Routes::mount_releases(httplib::Server& server) {
    server.Get(R"(/lumabar/updates/([^/]+)/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                   res.set_header("Cache-Control", "no-cache");
                   // The second path segment is the caller's version; it is parsed first, so the
                   // feed is never asked with text that is no version.
                   const auto current = UpdateFeed::version_of(req.matches[2].str());
                   if (!current)
                       return answer_error(res, 400, "the current version is not a version");
                   const auto offer = feed_.offer(req.matches[1].str(), *current);
                   if (!offer) {
                       log_("updates: " + offer.error().text);
                       return answer_error(res, 500, "internal error");
                   }
                   // The result has two layers: an error was answered above, and a success without
                   // a value means there is nothing to offer, told by a 204 without a body.
                   if (!*offer) {
                       res.status = 204;
                       return;
                   }
                   res.status = 200;
                   res.set_content(**offer, "application/json");
               });

    // As a code-hosting API answers it, for the releases this service publishes: the page reads
    // only "tag_name".
    server.Get(
        R"(/repos/[^/]+/[^/]+/releases/latest)",
        for_client(
            [this](const httplib::Request& req, httplib::Response& res, const std::string& client) {
                res.set_header("Access-Control-Allow-Origin", config_.page_origin);
                res.set_header("Cache-Control", "no-cache");
                if (!release_limit_.allow(client)) return too_many(res);
                // The pattern takes any two names, but only the path in release_path_ is answered.
                // Other paths have used up a request of the limit by then.
                if (req.path != release_path_) return answer_error(res, 404, "not found");
                const auto latest = feed_.latest_version("linux");
                if (!latest) {
                    log_("releases: " + latest.error().text);
                    return answer_error(res, 500, "internal error");
                }
                // No version to name is a 404, kept apart from the 500 of a feed that failed.
                if (!*latest) return answer_error(res, 404, "not found");
                res.status = 200;
                res.set_content(nlohmann::json{{"tag_name", **latest}}.dump(), "application/json");
            }));

    server.Get(R"(/lumabar/releases/([^/]+))",
               for_client([this](const httplib::Request& req, httplib::Response& res,
                                 const std::string& client) {
                   if (!release_limit_.allow(client)) return too_many(res);
                   const auto file = feed_.release_file(req.matches[1].str());
                   // A name the feed doesn't give a file for gets the same 404 as a file
                   // serve_file() can't open.
                   if (!file) return answer_error(res, 404, "not found");
                   serve_file(res, *file);
               }));
}

} // namespace lumabar::server
