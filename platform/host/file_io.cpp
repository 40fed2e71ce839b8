#include "file_io.hpp"

#include "utf8_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lumabar {
namespace {

std::unexpected<Error> failed(const std::filesystem::path& path, int error) {
    return fail(path.string() + ": " + std::generic_category().message(error));
}

} // namespace

bool path_present(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

Result<void> create_folder(const std::filesystem::path& folder) {
    std::error_code error;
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

} // namespace lumabar
