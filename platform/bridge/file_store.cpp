#include "file_store.hpp"

#include "platform/host/file_io.hpp"
#include "scope_checks.hpp"

namespace lumabar::bridge {

FileStore::FileStore(const AppConfig& config, std::string folder)
    : config_(config), folder_(std::move(folder)) {}

Result<std::string> FileStore::resolve(std::string_view name) const {
    // An empty name means the folder itself, and a NUL would cut the name short at the system
    // call: neither names a file in the folder.
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return fail("path not allowed on the configured scope: " + folder_ + "/" +
                    std::string(name));
    return check_file(config_.file_scope, folder_, folder_ + "/" + std::string(name));
}

Result<std::string> FileStore::read(std::string_view name) const {
    auto path = resolve(name);
    if (!path) return std::unexpected(path.error());
    return read_text_file(*path);
}

Result<void> FileStore::write(std::string_view name, std::string_view contents) const {
    auto path = resolve(name);
    if (!path) return std::unexpected(path.error());
    return replace_file(*path, contents);
}

} // namespace lumabar::bridge
