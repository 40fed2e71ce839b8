#pragma once

#include "base/error.hpp"

#include <filesystem>

namespace lumabar {

// The file this program runs from as installed: the AppImage when it runs from one, else the
// executable itself. After an update has renamed a new file over it, the same path names the
// new version.
Result<std::filesystem::path> installed_executable();

// The same from the running executable and the APPIMAGE and APPDIR variables (null: unset).
// APPIMAGE counts only while the executable runs from inside APPDIR, the image's mount.
std::filesystem::path installed_executable(const std::filesystem::path& running,
                                           const char* appimage, const char* appdir);

} // namespace lumabar
