#pragma once

#include "base/error.hpp"

#include <filesystem>

namespace lumabar {

// The file this program runs from as installed: the AppImage when it runs from one, else the
// executable itself. After an update has renamed a new file over it, the same path names the
// new version.
Result<std::filesystem::path> installed_executable();

} // namespace lumabar
