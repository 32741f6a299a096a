#pragma once
// The host's windows on GTK: a GtkWindow made from its configuration entry, its content, and
// the window commands, a drag among them started from the last press on the web view.
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "corlith/core/config.hpp"
#include "corlith/core/window.hpp"
#include "corlith/gtk/gobject_ptr.hpp"

namespace corlith {

// The last mouse press on a web view, from which a page-asked drag starts. Main thread.
struct LastPress {
  bool held = false;
  guint button = 0;
  int root_x = 0;
  int root_y = 0;
  guint32 time = 0;
};

// Keeps `press` up to date with the widget's button presses and releases.
void track_presses(GtkWidget* widget, const std::shared_ptr<LastPress>& press);

// A new application window with the entry's settings and the icon, not shown yet. GTK owns
// it, as it owns every toplevel.
GtkWindow* new_gtk_window(GtkApplication* application, const WindowConfig& config,
                          const Icon& icon);

// Puts the content (the web view) in the window, at the entry's minimum size, under the
// host's window controls where the entry's title bar style asks for them. Returns what it
// put there, not shown yet.
GtkWidget* set_window_content(GtkWindow* window, const WindowConfig& config, GtkWidget* content);

class GtkHostWindow : public Window {
 public:
  GtkHostWindow(std::string label, GtkWindow* window, std::shared_ptr<LastPress> press);

  void show_now() override;
  void focus_now() override;
  void start_dragging_now() override;
  void toggle_maximize_now() override;
  void minimize_now() override;
  void close_now() override;
  void set_title_now(const std::string& title) override;
  std::string title_now() const override;
  bool is_maximized_now() const override;
  GObjectPtr<GtkWindow> gtk_window() const { return window_.get(); }

 private:
  WeakObject<GtkWindow> window_;
  std::shared_ptr<LastPress> press_;
};

}  // namespace corlith
