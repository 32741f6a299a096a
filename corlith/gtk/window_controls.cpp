/*
 * Builds a row of close, minimise and zoom buttons for a window drawn without a system title bar,
 * and styles them for the whole screen. `install_window_controls_style` loads CSS keyed on the
 * `corlith-window-controls` class and on each button's style class, and `make_window_controls`
 * puts those classes on every widget it makes. A click handler keeps no window pointer: it finds
 * the button's toplevel when the click happens.
 */
#include "corlith/gtk/window_controls.hpp"

#include <array>

#include "corlith/gtk/gobject_ptr.hpp"

namespace corlith {

namespace {

// The style classes here must match those in `kControls`. A 50% radius on 12px buttons gives
// circles.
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
  auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), kControlsCss, -1, nullptr);
  // Application priority lets these rules win over the theme's button look.
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                            GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

namespace {

void close_window(GtkWindow* window) { gtk_window_close(window); }
void minimize_window(GtkWindow* window) { gtk_window_iconify(window); }
void zoom_window(GtkWindow* window) {
  // Zoom toggles the window between maximised and its normal size.
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

// A button acts on the window it is in, looked up at the click: it keeps no pointer that
// could outlive that window.
template <void (*Act)(GtkWindow*)>
void on_click(GtkButton* button, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(button));
  // A button outside any window has a toplevel that is not a GtkWindow, and then the click does
  // nothing.
  if (GTK_IS_WINDOW(toplevel)) Act(GTK_WINDOW(toplevel));
}

struct Control {
  const char* style_class;
  const char* name;
  const char* tooltip;
  void (*on_click)(GtkButton*, gpointer);
};

// The table order is the packing order, so close is leftmost.
constexpr std::array<Control, 3> kControls = {{
    {"close", "corlith-close", "Close", on_click<close_window>},
    {"minimize", "corlith-minimize", "Minimise", on_click<minimize_window>},
    {"zoom", "corlith-zoom", "Zoom", on_click<zoom_window>},
}};

}  // namespace

GtkWidget* make_window_controls(int x, int y) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_name(box, "corlith-window-controls");
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "corlith-window-controls");
  // Start alignment keeps the box at its natural size, so the margins place its corner at (x, y).
  gtk_widget_set_halign(box, GTK_ALIGN_START);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  gtk_widget_set_margin_start(box, x);
  gtk_widget_set_margin_top(box, y);
  for (const Control& control : kControls) {
    GtkWidget* button = gtk_button_new();
    gtk_widget_set_name(button, control.name);
    gtk_widget_set_tooltip_text(button, control.tooltip);
    // Unfocusable buttons leave keyboard focus where it was when clicked.
    gtk_widget_set_can_focus(button, FALSE);
    gtk_widget_set_size_request(button, 12, 12);
    gtk_style_context_add_class(gtk_widget_get_style_context(button), control.style_class);
    g_signal_connect(button, "clicked", G_CALLBACK(control.on_click), nullptr);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  }
  // The box comes back floating and unshown; the container it is put in takes it.
  return box;
}

}  // namespace corlith
