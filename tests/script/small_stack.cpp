/*
 * Runs a function on a thread with a stack of a chosen size and returns once it has finished.
 */
#include "tests/script/small_stack.hpp"

#include <pthread.h>

namespace lumabar::script::testing {
namespace {

void* call(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

} // namespace

bool run_on_stack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    const bool started =
        pthread_attr_setstacksize(&attributes, bytes) == 0 &&
        pthread_create(&thread, &attributes, call, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    // The thread holds only a pointer to the caller's work, so it must end before this returns.
    if (started) pthread_join(thread, nullptr);
    return started;
}

} // namespace lumabar::script::testing
