// The service's config file, whatever it holds.
#include "config/server_config.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A client secret file named by the config is read relative to this folder: none is there.
    (void)lumabar::server::parse_config(std::string_view(reinterpret_cast<const char*>(data), size),
                                        "/nonexistent-folder");
    return 0;
}
