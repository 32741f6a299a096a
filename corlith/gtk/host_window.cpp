/*
 * Builds and drives the host's GTK windows. new_gtk_window creates an application window and
 * applies the entry's title, size, behaviour and icon; set_window_content wraps the view in an
 * overlay that can also carry window controls. track_presses stores the latest button press on the
 * view in a LastPress that GtkHostWindow shares, and start_dragging_now uses it to begin a window
 * move. GtkHostWindow reaches its GtkWindow through a weak reference, so each command does nothing
 * once the window is gone.
 */
#include "corlith/gtk/host_window.hpp"

#include <utility>

#include "corlith/gtk/signals.hpp"
#include "corlith/gtk/window_controls.hpp"

namespace corlith {
namespace {

void set_window_icon(GtkWindow* window, const Icon& icon) {
  // The icon is used only when its byte count equals width × height × 4 RGBA bytes: a 32 by 32
  // icon needs 4096 bytes. Any other count, or no pixels, leaves the default icon.
  if (icon.rgba == nullptr || icon.size != std::size_t{icon.width} * icon.height * 4) return;
  // g_bytes_new_static does not copy, so the icon's pixels must stay valid as long as the pixbuf
  // can read them.
  GBytesPtr bytes(g_bytes_new_static(icon.rgba, icon.size));
  // The pixel format is 8 bits per channel with alpha, and rows are width × 4 bytes apart with no
  // padding.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  gtk_window_set_icon(window, pixbuf.get());
}

void apply_window_settings(GtkWindow* window, const WindowConfig& config) {
  gtk_window_set_title(window, config.title.c_str());
  // This is only the starting size; the user can still resize unless resizable is false.
  gtk_window_set_default_size(window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // A position needs both coordinates; x or y alone is ignored.
  if (config.x && config.y) {
    gtk_window_move(window, static_cast<int>(*config.x), static_cast<int>(*config.y));
  }
  if (config.max_width || config.max_height) {
    GdkGeometry hints{};
    // A missing limit falls back to G_MAXSHORT, so a max width of 800 with no max height caps only
    // the width.
    hints.max_width = config.max_width ? static_cast<int>(*config.max_width) : G_MAXSHORT;
    hints.max_height = config.max_height ? static_cast<int>(*config.max_height) : G_MAXSHORT;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
  }
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  // No system title bar in the overlay styles: an empty, hidden title-bar widget makes GTK
  // keep its own decorations (resize edges, shadow) and draw no title.
  if (config.title_bar_style != TitleBarStyle::Visible && config.decorations) {
    GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_window_set_titlebar(window, titlebar);
    // no_show_all stops a later show_all from showing the hidden title bar again.
    gtk_widget_set_no_show_all(titlebar, TRUE);
    gtk_widget_hide(titlebar);
  }
}

}  // namespace

void track_presses(GtkWidget* widget, const std::shared_ptr<LastPress>& press) {
  connect_owned(widget, "button-press-event",
                [press](GtkWidget*, GdkEventButton* event) -> gboolean {
                  // held is true only for a single press; the double and triple press events GTK
                  // also sends clear it, so they never start a drag.
                  press->held = event->type == GDK_BUTTON_PRESS;
                  press->button = event->button;
                  press->root_x = static_cast<int>(event->x_root);
                  press->root_y = static_cast<int>(event->y_root);
                  press->time = event->time;
                  // FALSE lets the event carry on to the web view, so the page still gets its
                  // clicks.
                  return FALSE;
                });
  connect_owned(widget, "button-release-event", [press](GtkWidget*, GdkEventButton*) -> gboolean {
    // A release ends the press, so a drag command that arrives afterwards does nothing.
    press->held = false;
    return FALSE;
  });
}

GtkWindow* new_gtk_window(GtkApplication* application, const WindowConfig& config,
                          const Icon& icon) {
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(application));
  apply_window_settings(window, config);
  set_window_icon(window, icon);
  return window;
}

GtkWidget* set_window_content(GtkWindow* window, const WindowConfig& config, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  // A missing minimum is -1, which leaves that dimension without a limit; the request is on the
  // overlay, so the window cannot shrink below it.
  gtk_widget_set_size_request(overlay, static_cast<int>(config.min_width.value_or(-1)),
                              static_cast<int>(config.min_height.value_or(-1)));
  gtk_container_add(GTK_CONTAINER(overlay), content);
  // Controls are added only for the Overlay style on a decorated window; other styles that are not
  // Visible hide the title bar without adding controls.
  if (config.title_bar_style == TitleBarStyle::Overlay && config.decorations) {
    LogicalPosition at = config.traffic_light_position.value_or(LogicalPosition{});
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay),
                            make_window_controls(static_cast<int>(at.x), static_cast<int>(at.y)));
  }
  gtk_container_add(GTK_CONTAINER(window), overlay);
  // The overlay is returned so the caller can show it and its children apart from the window.
  return overlay;
}

GtkHostWindow::GtkHostWindow(std::string label, GtkWindow* window, std::shared_ptr<LastPress> press)
    : Window(std::move(label)), window_(window), press_(std::move(press)) {}

void GtkHostWindow::show_now() {
  if (auto window = window_.get()) {
    // Deiconifying first brings a minimized window back, not just marks it shown.
    gtk_window_deiconify(window.get());
    gtk_widget_show(GTK_WIDGET(window.get()));
  }
}

void GtkHostWindow::focus_now() {
  if (auto window = window_.get()) gtk_window_present(window.get());
}

void GtkHostWindow::start_dragging_now() {
  // One press, one drag: a second command for the same press finds nothing held.
  if (!press_->held) return;
  press_->held = false;
  if (auto window = window_.get()) {
    // The drag starts from the stored press's button, root position and time, so it begins where
    // the pointer went down.
    gtk_window_begin_move_drag(window.get(), static_cast<gint>(press_->button), press_->root_x,
                               press_->root_y, press_->time);
  }
}

void GtkHostWindow::toggle_maximize_now() {
  if (auto window = window_.get()) {
    // Toggles on the current state, so two calls restore the original state.
    if (gtk_window_is_maximized(window.get())) {
      gtk_window_unmaximize(window.get());
    } else {
      gtk_window_maximize(window.get());
    }
  }
}

void GtkHostWindow::minimize_now() {
  if (auto window = window_.get()) gtk_window_iconify(window.get());
}

void GtkHostWindow::close_now() {
  // gtk_window_close asks the window to close as if the user did, instead of destroying it
  // outright.
  if (auto window = window_.get()) gtk_window_close(window.get());
}

void GtkHostWindow::set_title_now(const std::string& title) {
  if (auto window = window_.get()) gtk_window_set_title(window.get(), title.c_str());
}

std::string GtkHostWindow::title_now() const {
  auto window = window_.get();
  const char* title = window ? gtk_window_get_title(window.get()) : nullptr;
  // An unset title, or a window already gone, gives an empty string.
  return title != nullptr ? title : "";
}

bool GtkHostWindow::is_maximized_now() const {
  auto window = window_.get();
  // A destroyed window counts as not maximized.
  return window && gtk_window_is_maximized(window.get());
}

}  // namespace corlith
