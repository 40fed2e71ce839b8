#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lumabar::test {

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace lumabar::test
