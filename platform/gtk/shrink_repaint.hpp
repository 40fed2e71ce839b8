#pragma once

#include "platform/host/window.hpp"

#include <gtk/gtk.h>

#include <optional>

namespace lumabar::gtk {

// Without DMA-BUF, WebKit before 2.52 blends each update of a page onto the view's backing
// store, so a pixel that turns transparent keeps its old colour and a shrinking box leaves its
// old pixels on the screen (WebKit bug 319864). A view whose size changed drops the updates
// drawn at the old size and starts a new store from a whole repaint. The page sends its box
// after each layout and before that frame's paint, so while the box shrinks, the view (not the
// window) is made a pixel shorter or longer at once on each message (never what the page lays
// out against: the box stands at the top), and whole again once the box has been still for a
// moment.
class ShrinkRepaint {
  public:
    // Whether this process's WebKit and renderer need it: read once the renderer is chosen.
    static bool needed();
    explicit ShrinkRepaint(GtkWidget* view);
    ~ShrinkRepaint();
    ShrinkRepaint(const ShrinkRepaint&) = delete;
    ShrinkRepaint& operator=(const ShrinkRepaint&) = delete;

    // The page's box as it is now, sent each frame while it changes size.
    void box_changed(const host::Rect& box);

  private:
    static gboolean settle(gpointer self);
    void shorten(int pixels);

    GtkWidget* view_;
    std::optional<host::Rect> box_;
    int short_by_ = 0;
    guint settle_ = 0;
};

} // namespace lumabar::gtk
