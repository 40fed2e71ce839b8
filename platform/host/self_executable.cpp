#include "self_executable.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace lumabar {

Result<std::filesystem::path> installed_executable() {
    // An AppImage runs from a mount that disappears with it; the image file is what is installed.
    if (const char* image = std::getenv("APPIMAGE"); image && image[0] == '/')
        return std::filesystem::path(image);
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return fail("cannot find this program's executable");
    std::string path(buffer, static_cast<std::size_t>(n));
    // Once a new file has replaced it, the link names the old one as "(deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return std::filesystem::path(path);
}

} // namespace lumabar
