/*
 * Hands a heap-allocated task to a source on the caller's thread-default context, which calls it
 * once from a later loop iteration.
 */
#include "platform/runners/main_loop.hpp"

#include <glib.h>

namespace lumabar::runners {
namespace {

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, whether or not it ran, so the task is freed once.
void discard(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void post_to_main_loop(std::function<void()> task) {
    GMainContext* context = g_main_context_ref_thread_default();
    GSource* source = g_idle_source_new();
    // Default priority: output should not wait behind redraws and other idle work.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, new std::function<void()>(std::move(task)), discard);
    g_source_attach(source, context);
    g_source_unref(source);
    g_main_context_unref(context);
}

} // namespace lumabar::runners
