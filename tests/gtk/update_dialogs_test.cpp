/*
 * Opens a real message dialog through UpdateDialogs with a fake app behind it, and checks it from
 * the outside. The dialog is looked up in GTK's list of toplevel windows, its title, text and
 * buttons are read back, and it is answered first by a response and then by closing its window.
 * The answer lands in an optional, so "not answered yet" stays distinct from No.
 */
#include "fake_host.hpp"
#include "platform/gtk/update_dialogs.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>

namespace lumabar::gtk {
namespace {

// Null when no message dialog is left, which is how the test sees that answering took it down.
GtkWindow* open_dialog() {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data)) found = GTK_WINDOW(l->data);
    g_list_free(all);
    return found;
}

// Runs the main loop until done says so, for a few seconds at most.
bool spin_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Turns that don't block keep the deadline in force even when no event comes.
    while (!done() && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE);
    return done();
}

// A button without a mnemonic gives "", so comparing with "_Yes" checks the shortcut as well as
// the text.
std::string button_label(GtkWindow* dialog, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    if (!button || !gtk_button_get_use_underline(GTK_BUTTON(button))) return "";
    return gtk_button_get_label(GTK_BUTTON(button));
}

TEST(UpdateDialogs, AskWithYesAndNoAboveTheOtherWindows) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    test::FakeApp app({"mini"});
    UpdateDialogs dialogs(app, "mini");
    std::optional<bool> answer;
    dialogs.ask({"Ready to Restart", "The installation was successful.\n\nNotes:\nline"},
                [&](bool yes) { answer = yes; });

    GtkWindow* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(dialog), "Ready to Restart");
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    EXPECT_STREQ(text, "The installation was successful.\n\nNotes:\nline");
    g_free(text);
    // Alt+Y and Alt+N.
    EXPECT_EQ(button_label(dialog, GTK_RESPONSE_YES), "_Yes");
    EXPECT_EQ(button_label(dialog, GTK_RESPONSE_NO), "_No");
    EXPECT_TRUE(spin_until([&] {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(dialog));
        return window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ABOVE);
    })) << "the window manager keeps it above";

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(open_dialog(), nullptr);

    // Closed by the window manager: No.
    answer.reset();
    dialogs.ask({"t", "m"}, [&](bool yes) { answer = yes; });
    gtk_window_close(open_dialog());
    // GTK delivers the close from the main loop, so unlike the direct response above, this answer
    // needs turns of the loop.
    EXPECT_TRUE(spin_until([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, std::optional<bool>(false));
}

} // namespace
} // namespace lumabar::gtk
