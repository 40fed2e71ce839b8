#include "install.hpp"

#include "minisign.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace lumabar::updater {
namespace {

std::unexpected<Error> failed(const std::string& what) {
    return fail(what + ": " + std::generic_category().message(errno));
}

// The temporary file beside the executable; removed unless kept.
class TempFile {
  public:
    static Result<TempFile> beside(const std::filesystem::path& executable) {
        std::string name =
            (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX"))
                .string();
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return failed("cannot create a file beside " + executable.string());
        return TempFile(std::move(name), fd);
    }
    TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
        other.fd_ = -1;
        other.path_.clear();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Closes the file and renames it to target; from then on it is not removed.
    Result<void> rename_to(const std::filesystem::path& target) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return failed("cannot write the download");
        if (::rename(path_.c_str(), target.c_str()) != 0)
            return failed("cannot replace " + target.string());
        path_.clear();
        return {};
    }

  private:
    TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::string path_;
    int fd_;
};

} // namespace

bool folder_writable(const std::filesystem::path& executable) {
    return ::access(executable.parent_path().c_str(), W_OK | X_OK) == 0;
}

bool owned_by_package(const std::filesystem::path& file) {
    // No shell: the path is one argument whatever it holds. No dpkg, no package.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "dpkg-query", flag = "-S", separator = "--", path = file.string();
    char* argv[] = {program.data(), flag.data(), separator.data(), path.data(), nullptr};
    pid_t child = 0;
    const int started = ::posix_spawnp(&child, "dpkg-query", &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (started != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Result<void> download_and_install(HttpClient& http, const Release& release,
                                  std::string_view public_key,
                                  const std::filesystem::path& executable) {
    struct stat installed;
    if (::stat(executable.c_str(), &installed) != 0)
        return failed("cannot read " + executable.string());
    auto temp = TempFile::beside(executable);
    if (!temp) return std::unexpected(temp.error());
    if (auto got = http.download(release.url, temp->fd()); !got)
        return fail("download failed: " + got.error().text);
    if (::fsync(temp->fd()) != 0) return failed("cannot write the download");
    if (auto verified =
            verify_release_file(public_key, release.signature, temp->path(), release.version_text);
        !verified)
        return verified;
    if (::fchmod(temp->fd(), (installed.st_mode & 0777) | S_IXUSR) != 0)
        return failed("cannot set the mode of the download");
    return temp->rename_to(executable);
}

} // namespace lumabar::updater
