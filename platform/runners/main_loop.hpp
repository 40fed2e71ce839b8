#pragma once

#include <functional>

namespace lumabar::runners {

// Runs `task` later from the calling thread's main loop (its thread-default main context), so
// that a runner's events never arrive from inside start().
void post_to_main_loop(std::function<void()> task);

} // namespace lumabar::runners
