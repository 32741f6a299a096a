#pragma once
// Close, minimise and zoom buttons drawn by the host over the content of a window without
// a system title bar.
#include <gtk/gtk.h>

namespace corlith {

// Once, after GTK is initialised: the buttons' look, for the whole screen.
void install_window_controls_style();

// The buttons for the window, top-left corner at (x, y) of its content area.
GtkWidget* make_window_controls(GtkWindow* window, int x, int y);

}  // namespace corlith
