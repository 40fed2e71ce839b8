#include "install_identity.hpp"

#include "platform/host/file_io.hpp"
#include "platform/host/utf8_text.hpp"

namespace lumabar {
namespace {

std::unexpected<StartupError> file_system(Error error) {
    return std::unexpected(StartupError{false, std::move(error.text)});
}

} // namespace

std::expected<void, StartupError> create_folder_and_files(const Environment& env,
                                                          std::string_view account_api_base,
                                                          std::ostream& diagnostics) {
    const auto folder = data_folder(env);
    if (!folder) return std::unexpected(StartupError{true, folder.error().text});
    if (!path_present(*folder))
        if (auto made = create_folder(*folder); !made) return file_system(made.error());

    const auto app_conf = *folder / "app.conf";
    if (!path_present(app_conf))
        if (auto made = write_whole_file(app_conf, ""); !made) return file_system(made.error());

    const auto hash_conf = *folder / "hash.conf";
    if (path_present(hash_conf)) {
        const auto stored = read_text_file(hash_conf);
        if (!stored) return file_system(stored.error());
        if (!trim_white_space(*stored).empty()) return {};
    }

    const std::string hash = generate_random_string();
    if (auto registered = send_api_request(account_api_base, hash); !registered) {
        if (registered.error().fatal) return registered;
        // The next start draws another hash and tries again.
        diagnostics << "Error sending API request: " << registered.error().text << "\n";
        return {};
    }
    if (auto stored = write_whole_file(hash_conf, hash); !stored)
        return file_system(stored.error());
    return {};
}

} // namespace lumabar
