/*
 * Decides whether a downloaded file may be installed as a given version, from a public key and a
 * signature that each arrive as the base64 of a whole minisign file. Both are unwrapped twice: the
 * outer base64 gives text lines, and some of those lines are base64 again, holding fields at fixed
 * offsets. verify_release_file then checks the key id, the signature over the file or its hash,
 * the signature over the trusted comment, and last the version named in that comment. The
 * comment's content counts only once its own signature holds. A failed step ends the run with an
 * error, and nothing is kept between calls.
 */
#include "minisign.hpp"

#include "platform/host/file_io.hpp"

#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace lumabar::updater {
namespace {

using Bytes = std::vector<std::uint8_t>;
using KeyId = std::array<std::uint8_t, 8>;

// The trailing space is part of both prefixes. The text after the untrusted prefix is dropped
// unread, because no signature covers it.
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

struct PublicKey {
    KeyId id;
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key;
};

// One parsed signature file. file_signature covers the file or its hash, as prehashed tells;
// global_signature covers file_signature followed by trusted_comment.
struct Signature {
    bool prehashed;
    KeyId id;
    std::array<std::uint8_t, crypto_sign_BYTES> file_signature;
    std::string trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature;
};

// The result is a view into the caller's text, or an empty view when there are only blanks. Once a
// first non-blank is found, the search for the last one cannot fail.
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Blanks around the text are tolerated, but none within it, since no characters to ignore are
// passed to the decoder. `what` only names the input in the error.
Result<Bytes> base64(std::string_view text, std::string_view what) {
    text = trim(text);
    // Four characters decode to three bytes, and the extra three leave room for a group that the
    // division rounds off. A 56-character line gets 45 bytes, of which at most 42 are used; the
    // resize below cuts the rest.
    Bytes out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder may stop early and still report success, so end must also
    // be compared with the end of the text. Without that, trailing junk would be accepted.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return fail(std::string(what) + " is not valid base64");
    out.resize(length);
    return out;
}

// The lines of a minisign file; a trailing empty line and carriage returns are dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // "a\nb\n" gives two lines, because the text is empty after the last newline. An empty line in
    // the middle is kept and counts, which matters to callers that demand an exact number of
    // lines.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The caller must have checked that N bytes can be read at `from`; the array type fixes N.
template <std::size_t N> void copy_into(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
    std::memcpy(to.data(), from, N);
}

Result<PublicKey> read_public_key(std::string_view encoded) {
    auto file = base64(encoded, "the update public key");
    if (!file) return std::unexpected(file.error());
    // The lines are views into the decoded bytes, so `file` has to live as long as they are used.
    const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    const auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return fail("the update public key is not a minisign public-key file");
    auto key = base64(lines[1], "the update public key's key line");
    if (!key) return std::unexpected(key.error());
    // The key line is 2 algorithm bytes, 8 id bytes and a 32-byte key, 42 in all. The size is
    // tested first so that the two index reads and the copies below stay within the buffer.
    if (key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || (*key)[0] != 'E' || (*key)[1] != 'd')
        return fail("the update public key is not an Ed25519 minisign key");
    PublicKey out;
    copy_into(out.id, key->data() + 2);
    copy_into(out.key, key->data() + 10);
    return out;
}

Result<Signature> read_signature(std::string_view encoded) {
    auto file = base64(encoded, "the signature");
    if (!file) return std::unexpected(file.error());
    const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    const auto lines = lines_of(text);
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature. The count is tested before any line is indexed.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix))
        return fail("the signature is not a minisign signature file");
    auto signature = base64(lines[1], "the signature line");
    if (!signature) return std::unexpected(signature.error());
    // Here the layout is 2 algorithm bytes, 8 id bytes and a 64-byte signature, 74 in all.
    if (signature->size() != 2 + 8 + crypto_sign_BYTES || (*signature)[0] != 'E')
        return fail("the signature is not an Ed25519 minisign signature");
    // 'D' means the signature was made over the file's BLAKE2b-512 hash, 'd' over the file's bytes
    // themselves.
    const char algorithm = static_cast<char>((*signature)[1]);
    if (algorithm != 'D' && algorithm != 'd')
        return fail("the signature uses an unknown algorithm");
    auto global = base64(lines[3], "the trusted comment's signature");
    if (!global) return std::unexpected(global.error());
    if (global->size() != crypto_sign_BYTES)
        return fail("the trusted comment's signature has the wrong length");
    Signature out;
    out.prehashed = algorithm == 'D';
    copy_into(out.id, signature->data() + 2);
    copy_into(out.file_signature, signature->data() + 10);
    // The comment is kept byte for byte after its prefix and not trimmed, because the global
    // signature is computed over exactly these bytes.
    out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(out.global_signature, global->data());
    return out;
}

// BLAKE2b-512 of the file, read in pieces.
Result<Bytes> prehash(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(path.string() + ": " + std::generic_category().message(errno));
    crypto_generichash_state state;
    // No key is used, and the 64-byte output length given here must be the same as the one asked
    // for at the end, since it enters the hash.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::array<std::uint8_t, 1 << 16> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal has moved no data, so it is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // close may overwrite errno, so the cause is saved before it.
            const int error = errno;
            ::close(fd);
            return fail(path.string() + ": " + std::generic_category().message(error));
        }
        if (got == 0) break;
        crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    Bytes hash(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

// Compares whole blank-separated fields, not substrings: for version 1.2.0 the field
// "version:1.2.0-rc.1" does not match. Two blanks in a row only yield an empty field, which
// matches nothing.
bool names_version(std::string_view comment, std::string_view version) {
    const std::string field = "version:" + std::string(version);
    while (!comment.empty()) {
        const auto end = comment.find_first_of(" \t");
        if (comment.substr(0, end) == field) return true;
        if (end == std::string_view::npos) break;
        comment.remove_prefix(end + 1);
    }
    return false;
}

} // namespace

Result<void> verify_release_file(std::string_view public_key, std::string_view signature,
                                 const std::filesystem::path& file, std::string_view version) {
    // sodium_init returns 1 when the library is already set up, so only a negative value is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) return fail("cannot initialise libsodium");
    auto key = read_public_key(public_key);
    if (!key) return std::unexpected(key.error());
    auto sig = read_signature(signature);
    if (!sig) return std::unexpected(sig.error());
    // The id merely tells keys apart, which gives a clearer error before the file is read. The
    // proof is the signature check below.
    if (sig->id != key->id) return fail("the signature was made with another key");

    bool matches = false;
    // A prehashed signature lets a large file be read in 64 KiB pieces. The legacy kind needs the
    // whole content in memory, because the verifier takes the message in one piece.
    if (sig->prehashed) {
        auto hash = prehash(file);
        if (!hash) return std::unexpected(hash.error());
        matches = crypto_sign_verify_detached(sig->file_signature.data(), hash->data(),
                                              hash->size(), key->key.data()) == 0;
    } else {
        auto content = read_whole_file(file);
        if (!content) return std::unexpected(content.error());
        matches =
            crypto_sign_verify_detached(sig->file_signature.data(),
                                        reinterpret_cast<const unsigned char*>(content->data()),
                                        content->size(), key->key.data()) == 0;
    }
    if (!matches) return fail("the signature does not match the downloaded file");

    // The signed message is the 64 signature bytes followed directly by the comment. This ties the
    // comment to this very file signature, so one from another release cannot be swapped in.
    Bytes global(sig->file_signature.begin(), sig->file_signature.end());
    global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
    if (crypto_sign_verify_detached(sig->global_signature.data(), global.data(), global.size(),
                                    key->key.data()) != 0)
        return fail("the signature's trusted comment was altered");
    if (!names_version(sig->trusted_comment, version))
        return fail("the signature's trusted comment does not name version " +
                    std::string(version));
    return {};
}

} // namespace lumabar::updater
