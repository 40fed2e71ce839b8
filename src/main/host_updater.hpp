#pragma once

#include "app_config.hpp"
#include "platform/gtk/main_loop_tasks.hpp"
#include "platform/gtk/update_dialogs.hpp"
#include "platform/host/app.hpp"
#include "platform/updater/curl_http.hpp"
#include "platform/updater/updater.hpp"

#include <memory>

namespace lumabar {

// The updater with its network, dialogs and main-loop tasks.
class HostUpdater {
  public:
    // None when the configuration switches the updater off.
    static Result<std::unique_ptr<HostUpdater>> create(const AppConfig& config, host::App& app);

    updater::Updater& updater() { return updater_; }

  private:
    HostUpdater(updater::UpdaterSettings settings, host::App& app);

    gtk::MainLoopTasks tasks_;
    updater::CurlHttp http_;
    gtk::UpdateDialogs dialogs_;
    updater::Updater updater_;
};

} // namespace lumabar
