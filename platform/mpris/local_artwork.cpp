#include "platform/mpris/local_artwork.hpp"

#include <gio/gio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

namespace lumabar::mpris {
namespace {

std::string lower_scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme)
        c = g_ascii_tolower(c);
    return scheme;
}

// The bytes of `data:[type][;base64],payload`, or nothing when they would exceed `cap`.
std::optional<std::string> data_bytes(std::string_view url, std::size_t cap) {
    const auto comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string header(url.substr(5, comma - 5));
    for (char& c : header)
        c = g_ascii_tolower(c);
    const std::string_view payload = url.substr(comma + 1);
    if (header.ends_with(";base64")) {
        // Four characters for every three bytes: a longer payload is over the cap undecoded.
        if (payload.size() / 4 * 3 > cap + 3) return std::nullopt;
        const std::string text(payload);
        gsize size = 0;
        guchar* decoded = g_base64_decode(text.c_str(), &size);
        std::string bytes(reinterpret_cast<const char*>(decoded), size);
        g_free(decoded);
        if (bytes.size() > cap) return std::nullopt;
        return bytes;
    }
    if (payload.size() > cap * 3) return std::nullopt;
    GBytes* unescaped =
        g_uri_unescape_bytes(payload.data(), static_cast<gssize>(payload.size()), nullptr, nullptr);
    if (!unescaped) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(unescaped, &size));
    std::optional<std::string> bytes;
    if (size <= cap) bytes.emplace(data ? data : "", size);
    g_bytes_unref(unescaped);
    return bytes;
}

// A regular file's whole content when it has at most `cap` bytes. Opened without waiting, so
// that a fifo or a device named by the player cannot hold the reader.
std::optional<std::string> file_bytes(std::string_view url, std::size_t cap) {
    const std::string text(url);
    gchar* hostname = nullptr;
    gchar* path = g_filename_from_uri(text.c_str(), &hostname, nullptr);
    const bool here = !hostname || std::string_view(hostname) == "localhost";
    g_free(hostname);
    if (!path) return std::nullopt;
    const int fd = here ? open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
    g_free(path);
    if (fd < 0) return std::nullopt;
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* held) {
        close(*held);
        delete held;
    });
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > cap)
        return std::nullopt;
    std::string bytes;
    std::array<char, 64 * 1024> chunk{};
    // Read to the end, not to the size seen: the file may grow meanwhile.
    while (bytes.size() <= cap) {
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return std::nullopt;
}

// The image type by the bytes alone, when it is one the page shows.
std::optional<std::string> image_type(const std::string& bytes) {
    gboolean uncertain = FALSE;
    gchar* guessed = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(bytes.data()),
                                          bytes.size(), &uncertain);
    gchar* mime = g_content_type_get_mime_type(guessed);
    g_free(guessed);
    std::optional<std::string> type;
    if (mime && !uncertain)
        for (std::string_view shown : {"image/png", "image/jpeg", "image/webp", "image/gif"})
            if (shown == mime) type = mime;
    g_free(mime);
    return type;
}

struct Job {
    std::string url;
    std::function<void(std::optional<host::ServedImage>)> done;
    std::optional<host::ServedImage> image;
};

} // namespace

ArtworkSource artwork_source(std::string_view url) {
    if (url.empty()) return ArtworkSource::None;
    const std::string scheme = lower_scheme(url);
    if (scheme == "https") return ArtworkSource::Web;
    if (scheme == "file" || scheme == "data") return ArtworkSource::Local;
    return ArtworkSource::Refused;
}

std::optional<host::ServedImage> load_local_artwork(std::string_view url, std::size_t cap) {
    const std::string scheme = lower_scheme(url);
    std::optional<std::string> bytes;
    if (scheme == "data") bytes = data_bytes(url, cap);
    if (scheme == "file") bytes = file_bytes(url, cap);
    if (!bytes) return std::nullopt;
    auto type = image_type(*bytes);
    if (!type) return std::nullopt;
    return host::ServedImage{std::move(*type),
                             std::make_shared<const std::string>(std::move(*bytes))};
}

void read_local_artwork(std::string url,
                        std::function<void(std::optional<host::ServedImage>)> done) {
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
            job->done(std::move(job->image));
        },
        nullptr);
    g_task_set_task_data(task, new Job{std::move(url), std::move(done), std::nullopt},
                         [](gpointer job) { delete static_cast<Job*>(job); });
    g_task_run_in_thread(task, [](GTask* self, gpointer, gpointer data, GCancellable*) {
        auto* job = static_cast<Job*>(data);
        job->image = load_local_artwork(job->url);
        g_task_return_boolean(self, TRUE);
    });
    g_object_unref(task);
}

} // namespace lumabar::mpris
