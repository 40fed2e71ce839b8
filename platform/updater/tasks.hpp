#pragma once

#include <functional>

namespace lumabar::updater {

// Where the updater's work runs: dialogs and state on the main loop, network and files on a
// worker, whose result comes back to the main loop as a continuation.
class Tasks {
  public:
    using Continuation = std::function<void()>;
    virtual ~Tasks() = default;
    // Runs on the main loop once it is running.
    virtual void post(std::function<void()> task) = 0;
    // Runs work off the main loop, then what it returns on the main loop.
    virtual void run_in_background(std::function<Continuation()> work) = 0;
};

} // namespace lumabar::updater
