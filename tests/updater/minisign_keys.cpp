#include "minisign_keys.hpp"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumabar::test {

void run_command(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string base64_of(const std::string& bytes) {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::string base64_decoded(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), "\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not base64: " + text);
    out.resize(length);
    return out;
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

MinisignKeys::MinisignKeys(const std::filesystem::path& folder) : secret_(folder / "key.sec") {
    const auto pub = folder / "key.pub";
    run_command("minisign -G -W -f -p '" + pub.string() + "' -s '" + secret_.string() + "'");
    public_key_ = base64_of(read_file(pub));
}

std::string MinisignKeys::sign(const std::filesystem::path& file,
                               const std::string& trusted_comment, bool legacy) const {
    const std::filesystem::path signature = file.string() + ".minisig";
    run_command(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + secret_.string() +
                "' -m '" + file.string() + "' -x '" + signature.string() + "' -t '" +
                trusted_comment + "'");
    return base64_of(read_file(signature));
}

} // namespace lumabar::test
