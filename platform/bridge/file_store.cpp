#include "file_store.hpp"

#include "platform/host/file_io.hpp"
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
    return read_text_file(*path);
}

Result<void> FileStore::write(std::string_view name, std::string_view contents) const {
    auto path = resolve(name);
    if (!path) return std::unexpected(path.error());
    std::string temp = folder_ + "/." + std::string(name) + ".XXXXXX";
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC); // created 0600
    if (fd < 0) return fail(os_error("cannot create a temporary file for", *path));
    temp.assign(templ.data());
    auto abandon = [&](Error error) {
        ::unlink(temp.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto written = write_all(fd, contents, *path); !written) {
        ::close(fd);
        return abandon(written.error());
    }
    const bool flushed = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !flushed) return abandon(Error{os_error("cannot flush", *path)});
    if (::rename(temp.c_str(), path->c_str()) != 0)
        return abandon(Error{os_error("cannot replace", *path)});
    return {};
}

} // namespace lumabar::bridge
