/*
 * Checks that a token cipher keeps its key in a file and opens only what was sealed with that key,
 * unaltered. The first start writes the key file and later ones read it, so sealed tokens outlive
 * a restart. A key file of the wrong length is an error and is not replaced.
 */
#include "crypto/token_cipher.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace lumabar::server {
namespace {

TEST(TokenCipher, AMissingKeyIsMadeForItsOwnerAndServesLaterStarts) {
    test::TempDir dir;
    const auto file = dir.path() / "token.key";
    const auto first = TokenCipher::from_key_file(file);
    ASSERT_TRUE(first) << first.error().text;
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits; what remains is read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, static_cast<off_t>(crypto_secretbox_KEYBYTES));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no temporary file is left behind";

    const std::string sealed = first->seal("BQC-refresh-token");
    EXPECT_EQ(sealed.find("refresh"), std::string::npos);
    EXPECT_NE(first->seal("BQC-refresh-token"), sealed) << "every seal takes a fresh nonce";
    const auto second = TokenCipher::from_key_file(file);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->open(sealed), "BQC-refresh-token");
    // An empty token still seals to a text that opens, while the empty text itself is refused in
    // the next test.
    EXPECT_EQ(second->open(second->seal("")), "");
}

TEST(TokenCipher, AWrongKeyOrADamagedTokenDoesNotOpen) {
    test::TempDir dir;
    const auto cipher = TokenCipher::from_key_file(dir.path() / "a.key");
    const auto other = TokenCipher::from_key_file(dir.path() / "b.key");
    ASSERT_TRUE(cipher && other);
    std::string sealed = cipher->seal("token");
    EXPECT_FALSE(other->open(sealed));
    for (const std::string& damaged :
         {std::string(""), std::string("not base64!"), sealed.substr(0, 20),
          sealed.substr(0, sealed.size() - 4) + "AAA="}) {
        SCOPED_TRACE(damaged);
        EXPECT_FALSE(cipher->open(damaged));
    }
}

TEST(TokenCipher, AKeyFileOfTheWrongSizeStopsTheStart) {
    test::TempDir dir;
    // Empty, one byte short and one byte long. An empty file counts as a bad key, not as a missing
    // one.
    for (const std::string& content :
         {std::string(""), std::string(31, 'k'), std::string(33, 'k')}) {
        std::ofstream(dir.path() / "token.key", std::ios::trunc) << content;
        const auto cipher = TokenCipher::from_key_file(dir.path() / "token.key");
        ASSERT_FALSE(cipher);
        EXPECT_NE(cipher.error().text.find("must hold exactly 32 bytes"), std::string::npos);
    }
}

} // namespace
} // namespace lumabar::server
