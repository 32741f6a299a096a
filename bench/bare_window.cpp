// The baseline of the start-up benchmark: one GTK window holding one WebKitGTK web view that
// loads the URL given as its only argument, with the engine's defaults and nothing else.
// Usage: bare_window URL [WIDTH HEIGHT]   (the main window's 1440 x 900 by default)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s URL [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  const int width = argc == 4 ? std::atoi(argv[2]) : 1440;
  const int height = argc == 4 ? std::atoi(argv[3]) : 900;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
