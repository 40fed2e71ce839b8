/*
 * Encrypts texts for storage with one secret key kept in a file, and decrypts them again.
 * from_key_file creates that file when it is absent, then reads the key back from it. seal()
 * writes nonce, authentication tag and ciphertext as one base64 text, and open() takes exactly
 * that layout apart, so the two must change together. Texts sealed under one key do not open under
 * another: replacing the key file makes the stored ones unreadable.
 */
#include "token_cipher.hpp"

#include "platform/host/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lumabar::server {
namespace {

std::unexpected<Error> key_error(const std::filesystem::path& file, std::string_view why) {
    return fail("key file " + file.string() + ": " + std::string(why));
}

// Written beside the target and linked into place, so that two instances starting together
// agree on one key and neither reads a half-written file.
Result<void> create_key_file(const std::filesystem::path& file) {
    TokenCipher::Key key;
    crypto_secretbox_keygen(key.data());
    // The temporary file sits in the target's folder because a hard link cannot cross file
    // systems. mkstemp fills in the X's in `temp` itself.
    std::string temp = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return key_error(file, std::strerror(errno));
    auto written = write_all(
        fd, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), file);
    // Wiped before the first return after the write, so the key does not stay in this buffer
    // whether or not writing worked.
    sodium_memzero(key.data(), key.size());
    // Flushed before it is linked, so that after a crash the final name does not stand for a key
    // that never reached the disk.
    if (written && ::fsync(fd) != 0) written = key_error(file, std::strerror(errno));
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return std::unexpected(written.error());
    }
    // link never replaces an existing file. EEXIST means another instance was first, which counts
    // as success: this key is dropped with its temporary file.
    const int linked = ::link(temp.c_str(), file.c_str());
    // Saved at once, since the unlink below may change errno.
    const int link_errno = errno;
    ::unlink(temp.c_str());
    if (linked != 0 && link_errno != EEXIST) return key_error(file, std::strerror(link_errno));
    return {};
}

} // namespace

Result<TokenCipher> TokenCipher::from_key_file(const std::filesystem::path& file) {
    if (!path_present(file))
        if (auto made = create_key_file(file); !made) return std::unexpected(made.error());
    // Read back even when just created, because the key in the file may be the other instance's.
    auto bytes = read_whole_file(file);
    if (!bytes) return fail("key file " + bytes.error().text);
    // The memcpy below copies a full key, so a shorter file has to be refused first.
    if (bytes->size() != crypto_secretbox_KEYBYTES)
        return key_error(file, "must hold exactly " + std::to_string(crypto_secretbox_KEYBYTES) +
                                   " bytes");
    Key key;
    std::memcpy(key.data(), bytes->data(), key.size());
    sodium_memzero(bytes->data(), bytes->size());
    return TokenCipher(key);
}

// A fresh nonce for each call makes equal texts seal differently; it is not secret and travels in
// front. 100 bytes become 24 + 16 + 100 = 140, or 188 base64 characters.
std::string TokenCipher::seal(std::string_view plain) const {
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      plain.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key_.data());
    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL),
                     '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

Result<std::string> TokenCipher::open(std::string_view sealed) const {
    if (sealed.empty()) return fail("a stored token is damaged");
    // Decoded base64 is shorter than its text, so this size is enough.
    std::vector<unsigned char> bytes(sealed.size());
    std::size_t length = 0;
    // The minimum length also keeps the subtraction below from wrapping around; exactly nonce plus
    // tag is valid and opens to an empty text.
    if (sodium_base642bin(bytes.data(), bytes.size(), sealed.data(), sealed.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return fail("a stored token is damaged");
    std::string plain(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The tag is verified before anything is decrypted, so altered data and a wrong key end in the
    // same error.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   bytes.data() + crypto_secretbox_NONCEBYTES,
                                   length - crypto_secretbox_NONCEBYTES, bytes.data(),
                                   key_.data()) != 0)
        return fail("a stored token does not open with this key");
    return plain;
}

} // namespace lumabar::server
