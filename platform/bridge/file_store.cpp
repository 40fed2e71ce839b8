#include "file_store.hpp"

#include "platform/host/utf8_text.hpp"
#include "scope_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lumabar::bridge {
namespace {

std::string os_error(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

} // namespace

FileStore::FileStore(const AppConfig& config, std::string folder)
    : config_(config), folder_(std::move(folder)) {}

Result<std::string> FileStore::resolve(std::string_view name) const {
    // An empty name means the folder itself, and a NUL would cut the name short at the system
    // call: neither names a file in the folder.
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return fail("path not allowed on the configured scope: " + folder_ + "/" +
                    std::string(name));
    return check_file(config_.file_scope, folder_, folder_ + "/" + std::string(name));
}

Result<std::string> FileStore::read(std::string_view name) const {
    auto path = resolve(name);
    if (!path) return std::unexpected(path.error());
    Fd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(os_error("cannot open", *path));
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error("cannot read", *path));
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (!is_valid_utf8(text)) return fail("file is not valid UTF-8: " + *path);
    return text;
}

Result<void> FileStore::write(std::string_view name, std::string_view contents) const {
    auto path = resolve(name);
    if (!path) return std::unexpected(path.error());
    std::string temp = folder_ + "/." + std::string(name) + ".XXXXXX";
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');
    Fd fd(::mkostemp(templ.data(), O_CLOEXEC)); // created 0600
    if (fd.get() < 0) return fail(os_error("cannot create a temporary file for", *path));
    temp.assign(templ.data());
    auto abandon = [&](const char* what) {
        auto error = os_error(what, *path);
        ::unlink(temp.c_str());
        return fail(error);
    };
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return abandon("cannot write");
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return abandon("cannot flush");
    if (::close(fd.release()) != 0) return abandon("cannot close");
    if (::rename(temp.c_str(), path->c_str()) != 0) return abandon("cannot replace");
    return {};
}

} // namespace lumabar::bridge
