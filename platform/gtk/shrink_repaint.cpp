#include "shrink_repaint.hpp"

#include <webkit2/webkit2.h>

#include <cstring>

namespace lumabar::gtk {
namespace {

// Long enough for the page to have drawn its box at rest after the last step of a shrink.
constexpr guint settle_ms = 100;

} // namespace

bool ShrinkRepaint::needed() {
    const char* no_dmabuf = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    if (!no_dmabuf || std::strcmp(no_dmabuf, "0") == 0) return false;
    return webkit_get_major_version() == 2 && webkit_get_minor_version() < 52;
}

ShrinkRepaint::ShrinkRepaint(GtkWidget* view) : view_(view) {}

ShrinkRepaint::~ShrinkRepaint() {
    if (settle_) g_source_remove(settle_);
}

void ShrinkRepaint::box_changed(const host::Rect& box) {
    const bool shrank = box_ && (box.width < box_->width || box.height < box_->height);
    box_ = box;
    if (!shrank) return;
    // One or two pixels short in turn, never the full height until the end, so that coming
    // back to it is a new size too.
    shorten(short_by_ == 1 ? 2 : 1);
    if (settle_) g_source_remove(settle_);
    settle_ = g_timeout_add(settle_ms, settle, this);
}

gboolean ShrinkRepaint::settle(gpointer self_ptr) {
    auto* self = static_cast<ShrinkRepaint*>(self_ptr);
    self->settle_ = 0;
    self->shorten(0);
    return G_SOURCE_REMOVE;
}

void ShrinkRepaint::shorten(int pixels) {
    short_by_ = pixels;
    // Given to the view alone, now: WebKit must hear of the new size before it hands over the
    // frame it is painting, which it then drops. A margin instead would have GTK lay out the
    // whole window, and place it anew the next time it is shown.
    GtkWidget* window = gtk_widget_get_parent(view_);
    if (!window || !gtk_widget_get_realized(window)) return;
    GtkAllocation whole;
    gtk_widget_get_allocation(window, &whole);
    GtkAllocation shorter{0, 0, whole.width, whole.height - pixels};
    gtk_widget_size_allocate(view_, &shorter);
}

} // namespace lumabar::gtk
