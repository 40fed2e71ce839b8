#include "http_stub.hpp"
#include "install_identity.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lumabar {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// One installation: a home folder of its own and an account service that accepts by default.
struct Install {
    test::TempDir home;
    test::HttpStub service;
    std::ostringstream diagnostics;

    fs::path folder() const { return home.path() / ".local/share/com.lumabar"; }
    fs::path file(const char* name) const { return folder() / name; }

    std::expected<void, StartupError> start(const std::string& home_suffix = "",
                                            std::string base = {}) {
        if (base.empty()) base = service.base_url();
        const Environment env{home.path().string() + home_suffix, std::nullopt};
        return create_folder_and_files(env, base, diagnostics);
    }
};

TEST(InstallIdentity, FirstStartCreatesFolderAndFilesAndRegistersTheStoredHash) {
    for (const std::string home_suffix : {"", "/"}) {
        SCOPED_TRACE("HOME suffix '" + home_suffix + "'");
        Install install;
        const auto result = install.start(home_suffix);
        ASSERT_TRUE(result) << result.error().text;

        EXPECT_TRUE(fs::is_directory(install.folder()));
        EXPECT_EQ(read(install.file("app.conf")), "");
        const std::string hash = read(install.file("hash.conf"));
        EXPECT_EQ(hash.size(), 6u);
        const auto requests = install.service.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/create_lumabar_user");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[0].body, R"({"hash":")" + hash + R"("})");
        EXPECT_EQ(install.diagnostics.str(), "");
    }
}

TEST(InstallIdentity, StoredHashDecidesWhetherToRegister) {
    enum class After { new_hash, unchanged, absent };
    constexpr int unreachable = 0;
    const struct {
        const char* name;
        std::optional<std::string> stored; // nullopt: no "hash.conf"
        int status;
        std::size_t requests;
        After after;
        std::string diagnostics; // the line's beginning; empty when nothing is printed
        bool fails;
    } cases[] = {
        {"missing, accepted", std::nullopt, 299, 1, After::new_hash, "", false},
        {"missing, refused", std::nullopt, 300, 1, After::absent,
         "Error sending API request: Failed to send API request\n", false},
        {"missing, unreachable", std::nullopt, unreachable, 0, After::absent,
         "Error sending API request: ", false},
        {"empty, accepted", "", 200, 1, After::new_hash, "", false},
        {"white space, accepted", " \t\r\n\v\f\xE3\x80\x80\xC2\x85", 200, 1, After::new_hash, "",
         false},
        {"white space, refused", " \n", 500, 1, After::unchanged,
         "Error sending API request: ", false},
        {"hash with line break", "ABC123\n", 200, 0, After::unchanged, "", false},
        {"other length", "x", 200, 0, After::unchanged, "", false},
        {"zero width space", "\xE2\x80\x8B", 200, 0, After::unchanged, "", false},
        {"not UTF-8", "AB\xFF\xFE", 200, 0, After::unchanged, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install install;
        const test::RefusingPort nobody;
        fs::create_directories(install.folder());
        if (c.stored) write(install.file("hash.conf"), *c.stored);
        install.service.answer(c.status);

        const auto result = install.start("", c.status == unreachable ? nobody.base_url() : "");

        if (c.fails) {
            ASSERT_FALSE(result);
            EXPECT_FALSE(result.error().fatal);
            EXPECT_NE(result.error().text.find("hash.conf"), std::string::npos);
        } else {
            EXPECT_TRUE(result) << result.error().text;
        }
        EXPECT_EQ(install.service.request_count(), c.requests);
        const std::string printed = install.diagnostics.str();
        EXPECT_TRUE(printed.starts_with(c.diagnostics)) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), c.diagnostics.empty() ? 0 : 1);
        EXPECT_TRUE(printed.empty() || printed.ends_with("\n"));
        EXPECT_TRUE(fs::exists(install.file("app.conf")));

        const fs::path hash_conf = install.file("hash.conf");
        switch (c.after) {
        case After::new_hash: {
            const std::string hash = read(hash_conf);
            ASSERT_EQ(hash.size(), 6u);
            EXPECT_EQ(install.service.requests().at(0).body, R"({"hash":")" + hash + R"("})");
            break;
        }
        case After::unchanged:
            EXPECT_EQ(read(hash_conf), *c.stored);
            break;
        case After::absent:
            EXPECT_FALSE(fs::exists(hash_conf));
            break;
        }
    }
}

TEST(InstallIdentity, ExistingAppConfIsLeftAlone) {
    Install install;
    fs::create_directories(install.folder());
    const std::string session = R"({"token":"t","token_time":1})";
    write(install.file("app.conf"), session);
    fs::permissions(install.file("app.conf"), fs::perms(0640));

    const auto result = install.start();
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(read(install.file("app.conf")), session);
    EXPECT_EQ(mode_of(install.file("app.conf")), 0640u);
    EXPECT_EQ(read(install.file("hash.conf")).size(), 6u);
}

TEST(InstallIdentity, FileWhereTheFolderShouldBeFailsAtAppConf) {
    Install install;
    fs::create_directories(install.folder().parent_path());
    write(install.folder(), "x");

    const auto result = install.start();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().fatal);
    EXPECT_NE(result.error().text.find("app.conf"), std::string::npos) << result.error().text;
    EXPECT_EQ(read(install.folder()), "x");
    EXPECT_EQ(install.service.request_count(), 0u);
}

TEST(InstallIdentity, NewFolderFollowsTheUmaskAndNewFilesAreOwnerOnly) {
    for (const mode_t mask : {mode_t{0}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        Install install;
        const mode_t previous = ::umask(mask);
        const auto result = install.start();
        ::umask(previous);
        ASSERT_TRUE(result) << result.error().text;

        EXPECT_EQ(mode_of(install.folder()), 0777u & ~mask);
        EXPECT_EQ(mode_of(install.file("app.conf")), 0600u);
        EXPECT_EQ(mode_of(install.file("hash.conf")), 0600u);
    }
}

TEST(InstallIdentity, UnusableHomeIsFatalAndCreatesNothing) {
    const std::optional<std::string> homes[] = {std::nullopt, "/home/\xFF"};
    for (const auto& home : homes) {
        test::TempDir xdg;
        test::HttpStub service;
        std::ostringstream diagnostics;
        const auto result = create_folder_and_files(Environment{home, xdg.path().string()},
                                                    service.base_url(), diagnostics);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().fatal);
        EXPECT_TRUE(result.error().text.starts_with("Failed to get home directory"));
        EXPECT_TRUE(fs::is_empty(xdg.path()));
        EXPECT_EQ(service.request_count(), 0u);
    }
}

} // namespace
} // namespace lumabar
