#include "minisign_keys.hpp"
#include "platform/updater/minisign.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace lumabar::updater {
namespace {

using test::base64_decoded;
using test::base64_of;

std::vector<std::string> lines_of(const std::string& encoded_file) {
    std::vector<std::string> lines;
    const std::string text = base64_decoded(encoded_file);
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string encoded(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return base64_of(out);
}

// One line of a minisign file (0-based), changed by edit, the file encoded again.
std::string edit_line(const std::string& encoded_file, std::size_t line,
                      const std::function<void(std::string&)>& edit) {
    auto lines = lines_of(encoded_file);
    edit(lines.at(line));
    return encoded(lines);
}

// A byte of the base64 payload of a line, changed.
std::function<void(std::string&)> flip_byte(std::size_t index) {
    return [index](std::string& line) {
        std::string bytes = base64_decoded(line);
        bytes.at(index) ^= 0x01;
        line = base64_of(bytes);
    };
}

class MinisignTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    test::MinisignKeys keys{dir.path()};
    std::filesystem::path file = dir.path() / "lumabar";
    std::string content = std::string("\x7f"
                                      "ELF release bytes\n",
                                      19) +
                          std::string(5000, 'x');

    void SetUp() override { test::write_file(file, content); }

    Result<void> verify(const std::string& key, const std::string& signature,
                        std::string_view version = "0.2.0") {
        return verify_release_file(key, signature, file, version);
    }
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignatures) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const auto signature = keys.sign(file, "timestamp:1\tfile:lumabar\tversion:0.2.0", legacy);
        EXPECT_EQ(base64_decoded(lines_of(signature).at(1)).substr(0, 2), legacy ? "Ed" : "ED");
        const auto result = verify(keys.public_key(), signature);
        EXPECT_TRUE(result) << result.error().text;
    }
}

TEST_F(MinisignTest, RefusesWhatWasNotSignedAsItStands) {
    const auto good = keys.sign(file, "timestamp:1\tversion:0.2.0");
    const auto legacy = keys.sign(file, "timestamp:1\tversion:0.2.0", true);
    test::TempDir other_dir;
    const test::MinisignKeys other(other_dir.path());
    const auto by_other = other.sign(file, "timestamp:1\tversion:0.2.0");
    // The other key, carrying this key's id: only the signature check can tell them apart.
    const auto other_with_our_id = edit_line(other.public_key(), 1, [&](std::string& line) {
        std::string bytes = base64_decoded(line);
        bytes.replace(2, 8, base64_decoded(lines_of(keys.public_key()).at(1)).substr(2, 8));
        line = base64_of(bytes);
    });

    const struct {
        const char* name;
        std::string key;
        std::string signature;
        std::string version;
        std::optional<std::string> file_content;
        std::string error;
    } cases[] = {
        {"flipped byte in the file", keys.public_key(), good, "0.2.0", "\x7e" + content.substr(1),
         "the signature does not match the downloaded file"},
        {"flipped byte in the file, legacy", keys.public_key(), legacy, "0.2.0",
         content.substr(0, 100) + "y" + content.substr(101),
         "the signature does not match the downloaded file"},
        {"truncated file", keys.public_key(), good, "0.2.0", content.substr(0, 4096),
         "the signature does not match the downloaded file"},
        {"empty file", keys.public_key(), legacy, "0.2.0", std::string(),
         "the signature does not match the downloaded file"},
        {"flipped byte in the signature", keys.public_key(), edit_line(good, 1, flip_byte(40)),
         "0.2.0", std::nullopt, "the signature does not match the downloaded file"},
        {"flipped byte in the trusted comment", keys.public_key(),
         edit_line(good, 2, [](std::string& l) { l.back() = '1'; }), "0.2.0", std::nullopt,
         "the signature's trusted comment was altered"},
        {"flipped byte in the global signature", keys.public_key(),
         edit_line(good, 3, flip_byte(10)), "0.2.0", std::nullopt,
         "the signature's trusted comment was altered"},
        {"another key", keys.public_key(), by_other, "0.2.0", std::nullopt,
         "the signature was made with another key"},
        {"key id changed in the signature", keys.public_key(), edit_line(good, 1, flip_byte(3)),
         "0.2.0", std::nullopt, "the signature was made with another key"},
        {"another key with the same id", other_with_our_id, good, "0.2.0", std::nullopt,
         "the signature does not match the downloaded file"},
        {"trusted comment names another version", keys.public_key(), good, "0.2.1", std::nullopt,
         "the signature's trusted comment does not name version 0.2.1"},
        {"trusted comment names a longer version", keys.public_key(), good, "0.2", std::nullopt,
         "the signature's trusted comment does not name version 0.2"},
        {"signature not base64", keys.public_key(), "RWQ*not base64*", "0.2.0", std::nullopt,
         "the signature is not valid base64"},
        {"signature line not base64", keys.public_key(),
         edit_line(good, 1, [](std::string& l) { l = "%%%"; }), "0.2.0", std::nullopt,
         "the signature line is not valid base64"},
        {"signature file without its trusted comment", keys.public_key(),
         encoded({lines_of(good).at(0), lines_of(good).at(1)}), "0.2.0", std::nullopt,
         "the signature is not a minisign signature file"},
        {"key not base64", "not*base64", good, "0.2.0", std::nullopt,
         "the update public key is not valid base64"},
        {"key text without a comment line",
         base64_of("RWQSSowoNc+FAAyz9yjCE0hOmAR7vX0UkXDFPjuCWV+NxJBRy+RoJnQw\n"), good, "0.2.0",
         std::nullopt, "the update public key is not a minisign public-key file"},
        {"key line too short", base64_of("untrusted comment: k\nRWQSSowo\n"), good, "0.2.0",
         std::nullopt, "the update public key is not an Ed25519 minisign key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file_content) test::write_file(file, *c.file_content);
        const auto result = verify(c.key, c.signature, c.version);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        test::write_file(file, content);
    }
}

} // namespace
} // namespace lumabar::updater
