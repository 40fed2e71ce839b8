#pragma once

#include "platform/updater/tasks.hpp"

#include <thread>

namespace lumabar::gtk {

// The updater's tasks on the GLib main loop, background work on a thread of its own.
class MainLoopTasks final : public updater::Tasks {
  public:
    MainLoopTasks() = default;
    ~MainLoopTasks() override;
    MainLoopTasks(const MainLoopTasks&) = delete;
    MainLoopTasks& operator=(const MainLoopTasks&) = delete;

    void post(std::function<void()> task) override;
    void run_in_background(std::function<Continuation()> work) override;

  private:
    std::thread worker_;
};

} // namespace lumabar::gtk
