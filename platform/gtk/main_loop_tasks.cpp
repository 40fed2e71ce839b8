#include "main_loop_tasks.hpp"

#include <glib.h>

#include <utility>

namespace lumabar::gtk {

MainLoopTasks::~MainLoopTasks() {
    if (worker_.joinable()) worker_.join();
}

void MainLoopTasks::post(std::function<void()> task) {
    // g_idle_add is safe from any thread.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void MainLoopTasks::run_in_background(std::function<Continuation()> work) {
    // The previous worker has handed back its result already; at most it is returning.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this, work = std::move(work)] { post(work()); });
}

} // namespace lumabar::gtk
