#include "app_config.hpp"
#include "scope_checks.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lumabar {
namespace {

namespace fs = std::filesystem;

void expect_check(const std::string& app_folder, const std::string& path, bool admitted) {
    const auto result = check_file(app_config().file_scope, app_folder, path);
    if (admitted) {
        ASSERT_TRUE(result.has_value()) << result.error().text;
        EXPECT_EQ(*result, path);
    } else {
        ASSERT_FALSE(result.has_value()) << "admitted " << path;
        EXPECT_EQ(result.error().text, "path not allowed on the configured scope: " + path);
    }
}

TEST(FileCheck, AdmitsOnlyVisibleFilesDirectlyInTheAppFolder) {
    test::TempDir home;
    const fs::path app = home.path() / "com.lumabar";
    fs::create_directories(app / "sub");
    struct Case {
        std::string below_home;
        bool admitted;
    };
    const std::vector<Case> cases{
        {"com.lumabar/app.conf", true},
        {"com.lumabar/hash.conf", true},
        {"COM.Lumabar/app.conf", true},
        {"com.lumabar/APP.CONF", true},
        {"com.lumabar/sub/app.conf", false},
        {"com.lumabar/.hidden", false},
        {"com.lumabar/..", false},
        {"com.lumabar/../app.conf", false},
        {"com.lumabar/sub/../app.conf", false},
        {"com.lumabar", false},
        {"com.lumabarx/app.conf", false},
        {"other/app.conf", false},
    };
    for (const auto& c : cases)
        expect_check(app.string(), (home.path() / c.below_home).string(), c.admitted);
    expect_check(app.string(), "/etc/passwd", false);
    expect_check(app.string(), "app.conf", false);
}

TEST(FileCheck, GlobCharactersInTheFolderAreLiteral) {
    test::TempDir home;
    struct Case {
        std::string folder;
        // A folder the pattern would also reach if the folder's text were read as a glob.
        std::string sibling;
    };
    const std::vector<Case> cases{
        {"a[bc]d", "abd"},
        {"st*r", "stXr"},
        {"q?", "qz"},
        {"back\\slash", "backslash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path app = home.path() / c.folder / "com.lumabar";
        expect_check(app.string(), (app / "app.conf").string(), true);
        expect_check(app.string(), (home.path() / c.sibling / "com.lumabar" / "app.conf").string(),
                     false);
    }
}

} // namespace
} // namespace lumabar
