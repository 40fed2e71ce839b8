#pragma once

#include <filesystem>
#include <string>

namespace lumabar::test {

// A key pair made by Debian's minisign in a folder of the test's, and signatures made with it.
class MinisignKeys {
  public:
    explicit MinisignKeys(const std::filesystem::path& folder);

    // base64 of the public-key file, as the program holds it.
    const std::string& public_key() const { return public_key_; }
    // base64 of the whole .minisig file for file, with the given trusted comment.
    std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                     bool legacy = false) const;

  private:
    std::filesystem::path secret_;
    std::string public_key_;
};

// Runs a command line through the shell; throws when it fails.
void run_command(const std::string& command);
std::string base64_of(const std::string& bytes);
std::string base64_decoded(const std::string& text);
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& content);

} // namespace lumabar::test
