#include "update_dialogs.hpp"

#include "web_window.hpp"

#include <gtk/gtk.h>

namespace lumabar::gtk {
namespace {

using Answer = std::function<void(bool)>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    // Destroying the dialog frees data, so the answer is taken out first.
    const Answer answer = *static_cast<Answer*>(data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    answer(response == GTK_RESPONSE_YES);
}

} // namespace

UpdateDialogs::UpdateDialogs(host::App& app, std::string parent_label)
    : app_(app), parent_label_(std::move(parent_label)) {}

void UpdateDialogs::ask(const updater::Question& question, std::function<void(bool yes)> answer) {
    GtkWindow* parent = nullptr;
    if (auto* window = dynamic_cast<WebWindow*>(app_.window(parent_label_)))
        parent = window->gtk_window();
    // GTK_BUTTONS_YES_NO gives "_Yes" and "_No": Alt+Y and Alt+N.
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_YES_NO, "%s", question.message.c_str());
    GtkWindow* window = GTK_WINDOW(dialog);
    gtk_window_set_title(window, question.title.c_str());
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // The program's own windows float above all others; its questions must stand above them.
    gtk_window_set_keep_above(window, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response), new Answer(std::move(answer)),
        +[](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags{});
    gtk_window_present(window);
}

} // namespace lumabar::gtk
