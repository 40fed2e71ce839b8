// A release's public key, signature and version, as an update service or a build could give
// them: three parts of the input, split at NUL bytes.
#include "platform/updater/minisign.hpp"
#include "scratch_folder.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

std::filesystem::path release_file() {
    const auto file = lumabar::fuzz::scratch_folder() / "release.deb";
    std::ofstream(file) << "not really a package\n";
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto file = release_file();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (auto& part : parts) {
        const auto end = rest.find('\0');
        part = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    // Nothing made up here can be signed by a key it does not hold.
    if (lumabar::updater::verify_release_file(parts[0], parts[1], file, parts[2])) __builtin_trap();
    return 0;
}
