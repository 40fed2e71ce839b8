#include "bridge_fixture.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace lumabar::test {
namespace {

namespace fs = std::filesystem;

class FileTest : public BridgeTest {
  protected:
    Result<json> write(const std::string& name, const std::string& contents) {
        return call("settings", "fs.writeTextFile", {{"path", name}, {"contents", contents}});
    }
    Result<json> read(const std::string& name) {
        return call("settings", "fs.readTextFile", {{"path", name}});
    }
    void put(const std::string& name, const std::string& bytes, fs::perms mode) {
        std::ofstream(file(name), std::ios::binary) << bytes;
        fs::permissions(file(name), mode);
    }
    std::vector<std::string> listing() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
};

TEST_F(FileTest, WrittenTextReadsBack) {
    const std::string text = "{\"token\":\"x y\",\"token_time\":1}\n\u00e9\U0001F3B5";
    const auto written = write("app.conf", text);
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(*written, nullptr);
    const auto back = read("app.conf");
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, text);

    ASSERT_TRUE(write("hash.conf", ""));
    EXPECT_EQ(read("hash.conf").value_or(nullptr), "");
}

TEST_F(FileTest, WriteReplacesTheWholeFileOwnerOnlyAndLeavesNoTemporary) {
    put("app.conf", std::string(4096, 'x'), fs::perms(0644));
    ASSERT_TRUE(write("app.conf", "short"));

    EXPECT_EQ(read("app.conf").value_or(nullptr), "short");
    struct stat info {};
    ASSERT_EQ(::stat(file("app.conf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(listing(), std::vector<std::string>{"app.conf"});
}

TEST_F(FileTest, PathsOutsideTheFolderOrHiddenAreRefusedAndNothingIsTouched) {
    fs::create_directory(folder / "sub");
    put("app.conf", "old", fs::perms(0644));
    const std::string names[] = {
        "../x", "sub/x", ".hidden", "/tmp/x", "..", "", std::string("app.conf\0x", 10)};
    for (const auto& name : names) {
        SCOPED_TRACE(json(name).dump());
        const auto expected =
            "path not allowed on the configured scope: " + folder.string() + "/" + name;
        EXPECT_EQ(refusal("settings", "fs.writeTextFile", {{"path", name}, {"contents", "new"}}),
                  expected);
        EXPECT_EQ(refusal("settings", "fs.readTextFile", {{"path", name}}), expected);
    }
}

TEST_F(FileTest, AMissingFileFailsAndNothingIsCreated) {
    EXPECT_FALSE(refusal("settings", "fs.readTextFile", {{"path", "app.conf"}}).empty());
    EXPECT_EQ(listing(), std::vector<std::string>{});
}

TEST_F(FileTest, ReadingTextThatIsNotUtf8Fails) {
    const std::string bad[] = {
        "\xff",             // never a UTF-8 byte
        "a\x80",            // continuation without a lead
        "\xc3",             // cut short
        "\xe2\x82",         // cut short
        "\xc0\xaf",         // overlong "/"
        "\xed\xa0\x80",     // surrogate
        "\xf4\x90\x80\x80", // beyond U+10FFFF
    };
    for (const auto& bytes : bad) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        put("app.conf", bytes, fs::perms(0600));
        const auto text = read("app.conf");
        ASSERT_FALSE(text) << "read " << ::testing::PrintToString(text->get<std::string>());
        EXPECT_NE(text.error().text.find("not valid UTF-8"), std::string::npos)
            << text.error().text;
    }
    put("app.conf", "\xf4\x8f\xbf\xbf", fs::perms(0600)); // U+10FFFF, the last one
    EXPECT_TRUE(read("app.conf"));
}

} // namespace
} // namespace lumabar::test
