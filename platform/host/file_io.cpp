/*
 * Reads and writes files through POSIX descriptors, turning failures into error texts that name
 * the path. Both readers go through read_whole_file and both writers through write_all, which
 * leaves the descriptor open for its caller to close. write_whole_file empties the target before
 * writing, whereas replace_file leaves the old content in place until the final rename.
 */
#include "file_io.hpp"

#include "utf8_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace lumabar {
namespace {

std::unexpected<Error> failed(const std::filesystem::path& path, int error) {
    return fail(path.string() + ": " + std::generic_category().message(error));
}

std::string os_error(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::generic_category().message(errno);
}

} // namespace

// A dangling link, or a path whose parent folder may not be searched, counts as not present.
bool path_present(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

Result<void> create_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(folder, error);
    if (error) return failed(folder, error.value());
    return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed(file, errno);
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // errno is saved first because close may overwrite it. A read of zero bytes is the end
            // of the file, not a failure.
            const int error = got < 0 ? errno : 0;
            ::close(fd);
            if (error) return failed(file, error);
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<std::string> read_text_file(const std::filesystem::path& file) {
    auto text = read_whole_file(file);
    if (text && !is_valid_utf8(*text)) return fail(file.string() + ": content is not valid UTF-8");
    return text;
}

Result<void> write_all(int fd, std::string_view content, const std::filesystem::path& file) {
    while (!content.empty()) {
        const ssize_t put = ::write(fd, content.data(), content.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return failed(file, errno);
        // A write may take only part of the data: if 4 of 10 bytes went out, the next round sends
        // the remaining 6.
        content.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
}

Result<void> write_whole_file(const std::filesystem::path& file, std::string_view content) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return failed(file, errno);
    if (auto written = write_all(fd, content, file); !written) {
        ::close(fd);
        return written;
    }
    // A failed close can be the first sign that the data did not reach the disk.
    if (::close(fd) != 0) return failed(file, errno);
    return {};
}

Result<void> replace_file(const std::filesystem::path& file, std::string_view content) {
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    std::string temp = file.parent_path() / ("." + file.filename().string() + ".XXXXXX");
    std::vector<char> templ(temp.begin(), temp.end());
    // mkostemp needs a null-terminated buffer it can modify, as it writes the chosen name over the
    // X's; that name is then copied back for unlink and rename.
    templ.push_back('\0');
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC); // created 0600
    if (fd < 0) return fail(os_error("cannot create a temporary file for", file));
    temp.assign(templ.data());
    auto abandon = [&](Error error) {
        ::unlink(temp.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto written = write_all(fd, content, file); !written) {
        ::close(fd);
        return abandon(written.error());
    }
    // The data is flushed before the rename, so that the target's name is not given to content
    // still waiting to be written. The descriptor is closed even when the flush fails.
    const bool flushed = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !flushed) return abandon(Error{os_error("cannot flush", file)});
    if (::rename(temp.c_str(), file.c_str()) != 0)
        return abandon(Error{os_error("cannot replace", file)});
    return {};
}

} // namespace lumabar
