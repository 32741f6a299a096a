/*
 * Implements the Platform on GTK 3 and WebKitGTK. init names the program, opens GTK, registers one
 * non-unique GtkApplication and builds one web context whose storage sits under the app
 * identifier. Every window and view, and both URI schemes, share that application and context.
 * Each create_webview_window call builds a window and its view, records the view's labels in the
 * view table so scheme requests can be traced to their sender, and keeps a weak entry for the host
 * window by label so that dialogs can find their parent.
 */
#include "corlith/gtk/gtk_platform.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "corlith/core/app.hpp"
#include "corlith/core/main_thread.hpp"
#include "corlith/gtk/gobject_ptr.hpp"
#include "corlith/gtk/host_schemes.hpp"
#include "corlith/gtk/host_web_view.hpp"
#include "corlith/gtk/host_window.hpp"
#include "corlith/gtk/menu.hpp"
#include "corlith/gtk/native_dialogs.hpp"
#include "corlith/gtk/signals.hpp"
#include "corlith/gtk/window_controls.hpp"

namespace corlith {

namespace {

// The platform assembles the pieces: each window holds one web view, both with the entry's
// label.
class GtkPlatform : public Platform {
 public:
  void open_remote_inspector(std::uint16_t port) override {
    // The engine reads it when the first web context starts its process pool.
    const std::string address = "127.0.0.1:" + std::to_string(port);
    g_setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), TRUE);
    // new_web_view reads this flag to turn developer extras on, so only views created after this
    // call get them.
    inspectable_ = true;
  }

  Status init(const AppContext& app_context) override {
    g_set_prgname(app_context.package.short_name.c_str());
    g_set_application_name(app_context.config.product_name.c_str());  // menu labels, About
    // gtk_init_check returns false instead of aborting when no display can be opened, so init can
    // report the failure.
    if (!gtk_init_check(nullptr, nullptr))
      return fail("failed to initialise GTK: cannot open display");
    install_window_controls_style();
    // Windows belong to an application object, which menus and accelerators need. Launches
    // are told apart by the single-instance guard, not by the session bus.
    application_ = GObjectPtr<GtkApplication>::adopt(
        gtk_application_new(app_context.config.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    GErrorHolder error;
    // A failed registration stops init; the message is the GError's, or "unknown error" when none
    // was set.
    if (!g_application_register(G_APPLICATION(application_.get()), nullptr, error.out())) {
      return fail(std::string("failed to register the application: ") + error.message());
    }
    // The engine's storage and caches live under the identifier, beside the app's own.
    const std::string& id = app_context.config.identifier;
    // For identifier "org.example.app", data goes to the user data directory plus
    // "/org.example.app", and caches go to the same subdirectory of the user cache directory.
    GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
    GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
    auto data = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    context_ = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(data.get()));
    return {};
  }

  Result<WebviewWindow> create_webview_window(const AppContext& app_context,
                                              const WebviewWindowBuilder& builder,
                                              std::function<void()> on_destroyed) override {
    // GTK widgets are made here, so any other thread is refused.
    assert_main_thread("create_webview_window");
    const WindowConfig& config = builder.config;
    GtkWindow* window = new_gtk_window(application_.get(), config, app_context.default_window_icon);
    WebKitWebView* view = new_web_view(context_.get(), builder, inspectable_);
    // The press record is shared: the view's button handlers write it, and the host window reads
    // it to start a drag.
    auto press = std::make_shared<LastPress>();
    track_presses(GTK_WIDGET(view), press);
    // A window holds one view, so the view's label and its window label are both the window's
    // label.
    views_.add(view, ViewLabels{config.label, config.label});
    GtkWidget* content = set_window_content(window, config, GTK_WIDGET(view));
    connect_owned(window, "destroy",
                  [on_destroyed = std::move(on_destroyed)](GtkWidget*) { on_destroyed(); });

    // The load starts while the window is still hidden; show_all on the overlay shows the view and
    // its controls, but the window appears only when the entry asks for it.
    webkit_web_view_load_uri(view, config.url.href().c_str());
    gtk_widget_show_all(content);
    if (config.visible) {
      gtk_widget_show(GTK_WIDGET(window));
      // Focus is given only to a window that is shown.
      if (config.focus) gtk_window_present(window);
    }

    WebviewWindow made;
    auto host_window = std::make_shared<GtkHostWindow>(config.label, window, press);
    // Only a weak entry is kept, since the returned WebviewWindow owns the host window; a later
    // window with the same label replaces the entry.
    windows_[config.label] = host_window;
    made.window = host_window;
    made.webview = std::make_shared<GtkHostWebview>(config.label, config.label,
                                                    config.additional_browser_args, view);
    return made;
  }

  Status set_menu(const Menu& menu, MenuActions actions) override {
    assert_main_thread("set_menu");
    return install_menu_bar(application_.get(), menu, std::move(actions));
  }

 private:
  Status serve_schemes(SchemeHandlers handlers) override {
    assert_main_thread("serve_schemes");
    // The table passes the web view's label to page_changed each time a view commits a new page.
    views_.on_page_changed(handlers.page_changed);
    // The lookup captures this, and register_host_schemes keeps it for the life of the process, so
    // the platform must outlive every scheme request.
    register_host_schemes(context_.get(), std::move(handlers),
                          [this](WebKitWebView* view) { return views_.find(view); });
    return {};
  }

  void show_file_dialog(const std::string& window_label, FileDialogRequest request,
                        std::function<void(std::vector<std::string>)> done) override {
    // An unknown label, or a window already gone, gives an empty pointer, so the dialog gets a
    // null parent.
    auto parent = parent_window(window_label);
    show_native_file_dialog(parent.get(), request, std::move(done));
  }

  void show_message_dialog(const std::string& window_label, MessageDialogRequest request,
                           std::function<void(bool)> done) override {
    auto parent = parent_window(window_label);
    show_native_message_dialog(parent.get(), request, std::move(done));
  }

 private:
  // Goes from the label to the host window through its weak entry; a missing label, an expired
  // host window or an empty gtk_window() all give an empty pointer.
  GObjectPtr<GtkWindow> parent_window(const std::string& label) const {
    auto it = windows_.find(label);
    if (it == windows_.end()) return {};
    auto window = it->second.lock();
    return window ? window->gtk_window() : GObjectPtr<GtkWindow>();
  }

  // Created in init; each window made later belongs to it.
  GObjectPtr<GtkApplication> application_;
  // The single web context shared by all views and both URI schemes.
  GObjectPtr<WebKitWebContext> context_;
  bool inspectable_ = false;  // the remote inspector is open
  // Labels per view, which the scheme handlers query to learn which view sent a request.
  WebViewTable views_;
  std::map<std::string, std::weak_ptr<GtkHostWindow>> windows_;
};

}  // namespace

std::unique_ptr<Platform> make_gtk_platform() { return std::make_unique<GtkPlatform>(); }

// Without arguments, the app builder uses this GTK platform.
AppBuilder create_app_builder() { return create_app_builder(make_gtk_platform()); }

}  // namespace corlith
