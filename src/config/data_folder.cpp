#include "data_folder.hpp"

#include "platform/host/utf8_text.hpp"

#include <cstdlib>

namespace lumabar {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

} // namespace

Environment Environment::from_process() {
    return Environment{variable("HOME"), variable("XDG_DATA_HOME")};
}

Result<std::filesystem::path> data_folder(const Environment& env) {
    // HOME is required even when XDG_DATA_HOME would serve, so a broken session fails the same
    // way everywhere.
    if (!env.home) return fail("Failed to get home directory: HOME is not set");
    if (!is_valid_utf8(*env.home))
        return fail("Failed to get home directory: HOME is not valid UTF-8");

    std::filesystem::path base;
    if (env.xdg_data_home && std::filesystem::path(*env.xdg_data_home).is_absolute())
        base = *env.xdg_data_home;
    else
        base = *env.home + "/.local/share"; // unnormalised: a trailing "/" in HOME stays
    return base / "com.lumabar";
}

} // namespace lumabar
