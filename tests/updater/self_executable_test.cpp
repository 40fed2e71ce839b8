// Which file the updater replaces and a relaunch starts: an AppImage's image only while this
// program runs from inside that image's mount.
#include "platform/host/self_executable.hpp"

#include <gtest/gtest.h>

namespace lumabar {
namespace {

// Feeds installed_executable() a table of running paths with APPIMAGE and APPDIR values and
// compares the path it returns. The image is expected when both values are absolute and the
// running file lies below the APPDIR folder; in the other rows the running path comes back
// unchanged. The rows are independent, since the values are passed as arguments and not read from
// the environment.
TEST(InstalledExecutable, AnImageCountsOnlyWhenTheProgramRunsFromItsMount) {
    const std::filesystem::path installed = "/usr/bin/lumabar";
    const std::filesystem::path mounted = "/tmp/.mount_LumabX1/usr/bin/lumabar";
    const char* image = "/home/me/Apps/Lumabar.AppImage";
    const struct {
        const char* what;
        std::filesystem::path running;
        // A nullptr here and in appdir stands for a variable that is not set.
        const char* appimage;
        const char* appdir;
        std::filesystem::path expected;
    } cases[] = {
        {"no image", installed, nullptr, nullptr, installed},
        {"run from the image's mount", mounted, image, "/tmp/.mount_LumabX1", image},
        {"the mount named with a trailing slash", mounted, image, "/tmp/.mount_LumabX1/", image},
        {"APPIMAGE inherited without APPDIR", installed, image, nullptr, installed},
        {"APPIMAGE and APPDIR inherited from another program", installed,
         "/home/me/Apps/Other.AppImage", "/tmp/.mount_OtherY2", installed},
        {"a folder whose name only begins like the mount", "/tmp/.mount_LumabX1x/usr/bin/lumabar",
         image, "/tmp/.mount_LumabX1", "/tmp/.mount_LumabX1x/usr/bin/lumabar"},
        {"out of the mount by ..", "/tmp/.mount_LumabX1/../elsewhere/lumabar", image,
         "/tmp/.mount_LumabX1", "/tmp/.mount_LumabX1/../elsewhere/lumabar"},
        {"the mount itself is no executable", "/tmp/.mount_LumabX1", image, "/tmp/.mount_LumabX1",
         "/tmp/.mount_LumabX1"},
        {"a relative APPDIR", mounted, image, "tmp/.mount_LumabX1", mounted},
        {"a relative APPIMAGE", mounted, "Lumabar.AppImage", "/tmp/.mount_LumabX1", mounted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Path equality is lexical, so the row with .. also requires the running path to come back
        // as given, not normalised.
        EXPECT_EQ(installed_executable(c.running, c.appimage, c.appdir), c.expected);
    }
}

} // namespace
} // namespace lumabar
