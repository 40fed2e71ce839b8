#pragma once

#include <cstddef>
#include <functional>

namespace lumabar::script::testing {

// Runs `work` on a thread of its own with a stack of `bytes`, and waits for it; false when the
// thread could not be started. A stack overflow there ends the test program.
bool run_on_stack(std::size_t bytes, const std::function<void()>& work);

} // namespace lumabar::script::testing
