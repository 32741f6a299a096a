#pragma once
// The application's menu bar as a menu model with actions on the GtkApplication; the
// application windows draw it.
#include <gtk/gtk.h>

#include "corlith/core/menu.hpp"
#include "corlith/core/platform.hpp"

namespace corlith {

// Main thread. Replaces the menu bar, its actions and the accelerators it set.
Status install_menu_bar(GtkApplication* application, const Menu& menu, MenuActions actions);

}  // namespace corlith
