#include "corlith/gtk/window_controls.hpp"

#include <array>

namespace corlith {

namespace {

constexpr const char* kControlsCss = R"css(
.corlith-window-controls button {
  min-width: 12px; min-height: 12px; padding: 0; margin: 0;
  border: 1px solid rgba(0, 0, 0, 0.12); border-radius: 50%;
  background-image: none; box-shadow: none; outline: none;
}
.corlith-window-controls button.close { background-color: #ff5f57; }
.corlith-window-controls button.minimize { background-color: #febc2e; }
.corlith-window-controls button.zoom { background-color: #28c840; }
.corlith-window-controls button:hover { opacity: 0.8; }
)css";

}  // namespace

void install_window_controls_style() {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kControlsCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

namespace {

void on_close(GtkButton*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }
void on_minimize(GtkButton*, gpointer window) { gtk_window_iconify(GTK_WINDOW(window)); }
void on_zoom(GtkButton*, gpointer window) {
  if (gtk_window_is_maximized(GTK_WINDOW(window))) {
    gtk_window_unmaximize(GTK_WINDOW(window));
  } else {
    gtk_window_maximize(GTK_WINDOW(window));
  }
}

struct Control {
  const char* style_class;
  const char* name;
  const char* tooltip;
  void (*on_click)(GtkButton*, gpointer);
};

constexpr std::array<Control, 3> kControls = {{
    {"close", "corlith-close", "Close", on_close},
    {"minimize", "corlith-minimize", "Minimise", on_minimize},
    {"zoom", "corlith-zoom", "Zoom", on_zoom},
}};

}  // namespace

GtkWidget* make_window_controls(GtkWindow* window, int x, int y) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_name(box, "corlith-window-controls");
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "corlith-window-controls");
  gtk_widget_set_halign(box, GTK_ALIGN_START);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  gtk_widget_set_margin_start(box, x);
  gtk_widget_set_margin_top(box, y);
  for (const Control& control : kControls) {
    GtkWidget* button = gtk_button_new();
    gtk_widget_set_name(button, control.name);
    gtk_widget_set_tooltip_text(button, control.tooltip);
    gtk_widget_set_can_focus(button, FALSE);
    gtk_widget_set_size_request(button, 12, 12);
    gtk_style_context_add_class(gtk_widget_get_style_context(button), control.style_class);
    g_signal_connect_object(button, "clicked", G_CALLBACK(control.on_click), window,
                            G_CONNECT_DEFAULT);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  }
  return box;
}

}  // namespace corlith
