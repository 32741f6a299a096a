#pragma once
// Close, minimise and zoom buttons drawn by the host over the content of a window without
// a system title bar.
#include <gtk/gtk.h>

namespace corlith {

// Once, after GTK is initialised: the buttons' look, for the whole screen.
void install_window_controls_style();

// The buttons, top-left corner at (x, y) of the content area of the window they are put in;
// each acts on that window.
GtkWidget* make_window_controls(int x, int y);

}  // namespace corlith
