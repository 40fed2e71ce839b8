#include "host_updater.hpp"

#include "platform/host/self_executable.hpp"
#include "platform/updater/endpoint.hpp"
#include "platform/updater/install.hpp"

#include <iostream>

namespace lumabar {

Result<std::unique_ptr<HostUpdater>> HostUpdater::create(const AppConfig& config, host::App& app) {
    // Only the form that asks in its own dialogs is built: no page listens for update events.
    if (!config.updater.active || !config.updater.dialog) return nullptr;
    auto running = semver::parse(config.app_version);
    if (!running) return std::unexpected(running.error());
    auto executable = installed_executable();
    if (!executable) return std::unexpected(executable.error());
    updater::UpdaterSettings settings{
        .app_name = std::string(config.app_name),
        .running = *running,
        .endpoints = {config.updater.endpoints.begin(), config.updater.endpoints.end()},
        .public_key = std::string(config.updater.public_key),
        .target = "linux",
        .arch = std::string(updater::build_arch()),
        .executable = *executable,
        .owned_by_package = updater::owned_by_package,
    };
    return std::unique_ptr<HostUpdater>(new HostUpdater(std::move(settings), app));
}

HostUpdater::HostUpdater(updater::UpdaterSettings settings, host::App& app)
    : dialogs_(app, "mini"), updater_(
                                 std::move(settings), http_, dialogs_, tasks_,
                                 [&app] { return app.relaunch(); }, std::cerr) {}

} // namespace lumabar
