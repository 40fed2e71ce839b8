// lumabar-engine-neighbour
//
// Another program built on the same web engine, as a desktop may run one beside Lumabar (a mail
// reader, a help browser): one window with one web view of a short page. Its processes map the
// engine's libraries too, so that Lumabar's share of their pages (its PSS) is what such a
// desktop pays. Runs until it is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "neighbour");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<h1>A neighbour</h1><p>Another program on the same engine.</p>",
                              nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
