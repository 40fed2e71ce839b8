#include "self_executable.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace lumabar {
namespace {

// Whether `path` lies inside the folder `folder`, both absolute, by their names alone.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.lexically_normal();
    auto f = folder.lexically_normal();
    if (!p.is_absolute() || !f.is_absolute()) return false;
    auto at = p.begin();
    for (const auto& part : f) {
        if (part.empty()) continue; // the trailing "/" of a folder's name
        if (at == p.end() || *at != part) return false;
        ++at;
    }
    return at != p.end();
}

} // namespace

std::filesystem::path installed_executable(const std::filesystem::path& running,
                                           const char* appimage, const char* appdir) {
    // An AppImage runs from a mount that disappears with it; the image file is what is
    // installed. Only the image's own runtime says so: a variable inherited from another
    // program would have the updater replace, and a relaunch start, that program's file.
    if (appimage && appimage[0] == '/' && appdir && inside(running, appdir))
        return std::filesystem::path(appimage);
    return running;
}

Result<std::filesystem::path> installed_executable() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return fail("cannot find this program's executable");
    std::string path(buffer, static_cast<std::size_t>(n));
    // Once a new file has replaced it, the link names the old one as "(deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return installed_executable(path, std::getenv("APPIMAGE"), std::getenv("APPDIR"));
}

} // namespace lumabar
