#include "corlith/gtk/gtk_platform.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "corlith/core/app.hpp"
#include "corlith/core/main_thread.hpp"
#include "corlith/gtk/gobject_ptr.hpp"
#include "corlith/gtk/host_schemes.hpp"
#include "corlith/gtk/menu.hpp"
#include "corlith/gtk/native_dialogs.hpp"
#include "corlith/gtk/window_controls.hpp"

namespace corlith {

namespace {

// Holds a weak reference only: GTK owns its toplevels and their children. Safe to drop on
// any thread.
template <class T>
class WeakObject {
 public:
  explicit WeakObject(T* object) { g_weak_ref_init(&ref_, object); }
  WeakObject(const WeakObject&) = delete;
  WeakObject& operator=(const WeakObject&) = delete;
  ~WeakObject() { g_weak_ref_clear(&ref_); }
  GObjectPtr<T> get() const {
    return GObjectPtr<T>::adopt(static_cast<T*>(g_weak_ref_get(const_cast<GWeakRef*>(&ref_))));
  }

 private:
  GWeakRef ref_;
};

// The last mouse press on a web view, from which a page-asked drag starts. Main thread.
struct LastPress {
  bool held = false;
  guint button = 0;
  int root_x = 0;
  int root_y = 0;
  guint32 time = 0;
};

class GtkHostWindow : public Window {
 public:
  GtkHostWindow(std::string label, GtkWindow* window, std::shared_ptr<LastPress> press)
      : Window(std::move(label)), window_(window), press_(std::move(press)) {}

  void show_now() override {
    if (auto window = window_.get()) {
      gtk_window_deiconify(window.get());
      gtk_widget_show(GTK_WIDGET(window.get()));
    }
  }
  void focus_now() override {
    if (auto window = window_.get()) gtk_window_present(window.get());
  }
  void start_dragging_now() override {
    // One press, one drag: a second command for the same press finds nothing held.
    if (!press_->held) return;
    press_->held = false;
    if (auto window = window_.get()) {
      gtk_window_begin_move_drag(window.get(), static_cast<gint>(press_->button), press_->root_x,
                                 press_->root_y, press_->time);
    }
  }
  void toggle_maximize_now() override {
    if (auto window = window_.get()) {
      if (gtk_window_is_maximized(window.get())) {
        gtk_window_unmaximize(window.get());
      } else {
        gtk_window_maximize(window.get());
      }
    }
  }
  void minimize_now() override {
    if (auto window = window_.get()) gtk_window_iconify(window.get());
  }
  void close_now() override {
    if (auto window = window_.get()) gtk_window_close(window.get());
  }
  void set_title_now(const std::string& title) override {
    if (auto window = window_.get()) gtk_window_set_title(window.get(), title.c_str());
  }
  std::string title_now() const override {
    auto window = window_.get();
    const char* title = window ? gtk_window_get_title(window.get()) : nullptr;
    return title != nullptr ? title : "";
  }
  bool is_maximized_now() const override {
    auto window = window_.get();
    return window && gtk_window_is_maximized(window.get());
  }
  GObjectPtr<GtkWindow> gtk_window() const { return window_.get(); }

 private:
  WeakObject<GtkWindow> window_;
  std::shared_ptr<LastPress> press_;
};

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  LastPress& last = **static_cast<std::shared_ptr<LastPress>*>(data);
  last.held = event->type == GDK_BUTTON_PRESS;
  last.button = event->button;
  last.root_x = static_cast<int>(event->x_root);
  last.root_y = static_cast<int>(event->y_root);
  last.time = event->time;
  return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton*, gpointer data) {
  (*static_cast<std::shared_ptr<LastPress>*>(data))->held = false;
  return FALSE;
}

void release_press(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<LastPress>*>(data);
}

void track_presses(WebKitWebView* view, const std::shared_ptr<LastPress>& press) {
  g_signal_connect_data(view, "button-press-event", G_CALLBACK(on_press),
                        new std::shared_ptr<LastPress>(press), release_press, G_CONNECT_DEFAULT);
  g_signal_connect_data(view, "button-release-event", G_CALLBACK(on_release),
                        new std::shared_ptr<LastPress>(press), release_press, G_CONNECT_DEFAULT);
}

class GtkHostWebview : public Webview {
 public:
  GtkHostWebview(std::string label, std::string window_label, std::optional<std::string> args,
                 WebKitWebView* view)
      : Webview(std::move(label), std::move(window_label), std::move(args)), view_(view) {}

  void navigate_now(const std::string& url) override {
    if (auto view = view_.get()) webkit_web_view_load_uri(view.get(), url.c_str());
  }
  void evaluate_script_now(const std::string& script) override {
    if (auto view = view_.get()) {
      webkit_web_view_evaluate_javascript(view.get(), script.data(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }

 private:
  WeakObject<WebKitWebView> view_;
};

GObjectPtr<WebKitUserContentManager> content_manager_with(const std::vector<InitScript>& scripts) {
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const InitScript& script : scripts) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.source.c_str(),
                               script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                      : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), user_script);
    webkit_user_script_unref(user_script);
  }
  return manager;
}

void set_window_icon(GtkWindow* window, const Icon& icon) {
  if (icon.rgba == nullptr || icon.size != std::size_t{icon.width} * icon.height * 4) return;
  GBytes* bytes = g_bytes_new_static(icon.rgba, icon.size);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

void apply_window_settings(GtkWindow* window, const WindowConfig& config) {
  gtk_window_set_title(window, config.title.c_str());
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
  if (config.x && config.y) {
    gtk_window_move(window, static_cast<int>(*config.x), static_cast<int>(*config.y));
  }
  if (config.max_width || config.max_height) {
    GdkGeometry hints{};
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
    gtk_widget_set_no_show_all(titlebar, TRUE);
    gtk_widget_hide(titlebar);
  }
}

WebKitWebView* make_web_view(WebKitWebContext* context, const WebviewWindowBuilder& builder,
                             bool inspectable) {
  const WindowConfig& config = builder.config;
  auto manager = content_manager_with(builder.init_scripts);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings,
                                              inspectable || config.devtools.value_or(false));
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager.get(), "settings",
                                            settings, nullptr));
  g_object_unref(settings);
  return view;
}

class GtkPlatform : public Platform {
 public:
  void open_remote_inspector(std::uint16_t port) override {
    // The engine reads it when the first web context starts its process pool.
    const std::string address = "127.0.0.1:" + std::to_string(port);
    g_setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), TRUE);
    inspectable_ = true;
  }

  Status init(const AppContext& app_context) override {
    g_set_prgname(app_context.package.short_name.c_str());
    g_set_application_name(app_context.config.product_name.c_str());  // menu labels, About
    if (!gtk_init_check(nullptr, nullptr))
      return fail("failed to initialise GTK: cannot open display");
    install_window_controls_style();
    // Windows belong to an application object, which menus and accelerators need. Launches
    // are told apart by the single-instance guard, not by the session bus.
    application_ = GObjectPtr<GtkApplication>::adopt(
        gtk_application_new(app_context.config.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    GErrorHolder error;
    if (!g_application_register(G_APPLICATION(application_.get()), nullptr, error.out())) {
      return fail(std::string("failed to register the application: ") + error.message());
    }
    // The engine's storage and caches live under the identifier, beside the app's own.
    const std::string& id = app_context.config.identifier;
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
    assert_main_thread("create_webview_window");
    const WindowConfig& config = builder.config;
    GtkWidget* window = gtk_application_window_new(application_.get());
    apply_window_settings(GTK_WINDOW(window), config);
    set_window_icon(GTK_WINDOW(window), app_context.default_window_icon);

    GtkWidget* overlay = gtk_overlay_new();
    gtk_widget_set_size_request(overlay, static_cast<int>(config.min_width.value_or(-1)),
                                static_cast<int>(config.min_height.value_or(-1)));
    WebKitWebView* view = make_web_view(context_.get(), builder, inspectable_);
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    auto press = std::make_shared<LastPress>();
    track_presses(view, press);
    remember_view(view, ViewLabels{config.label, config.label});
    if (config.title_bar_style == TitleBarStyle::Overlay && config.decorations) {
      LogicalPosition at = config.traffic_light_position.value_or(LogicalPosition{});
      gtk_overlay_add_overlay(
          GTK_OVERLAY(overlay),
          make_window_controls(GTK_WINDOW(window), static_cast<int>(at.x), static_cast<int>(at.y)));
    }
    gtk_container_add(GTK_CONTAINER(window), overlay);

    auto* destroyed = new std::function<void()>(std::move(on_destroyed));
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
        }),
        destroyed,
        [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        G_CONNECT_DEFAULT);

    webkit_web_view_load_uri(view, config.url.href().c_str());
    gtk_widget_show_all(overlay);
    if (config.visible) {
      gtk_widget_show(window);
      if (config.focus) gtk_window_present(GTK_WINDOW(window));
    }

    WebviewWindow made;
    auto host_window = std::make_shared<GtkHostWindow>(config.label, GTK_WINDOW(window), press);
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
    page_changed_ = handlers.page_changed;
    register_host_schemes(context_.get(), std::move(handlers),
                          [this](WebKitWebView* view) -> std::optional<ViewLabels> {
                            auto it = views_.find(view);
                            if (it == views_.end()) return std::nullopt;
                            return it->second;
                          });
    return {};
  }

  void show_file_dialog(const std::string& window_label, FileDialogRequest request,
                        std::function<void(std::vector<std::string>)> done) override {
    auto parent = parent_window(window_label);
    show_native_file_dialog(parent.get(), request, std::move(done));
  }

  void show_message_dialog(const std::string& window_label, MessageDialogRequest request,
                           std::function<void(bool)> done) override {
    auto parent = parent_window(window_label);
    show_native_message_dialog(parent.get(), request, std::move(done));
  }

 private:
  GObjectPtr<GtkWindow> parent_window(const std::string& label) const {
    auto it = windows_.find(label);
    if (it == windows_.end()) return {};
    auto window = it->second.lock();
    return window ? window->gtk_window() : GObjectPtr<GtkWindow>();
  }

  // The host's table of its web views: labels by view, dropped when the view goes. A new
  // page of a view makes the host forget what the old one left behind.
  void remember_view(WebKitWebView* view, ViewLabels labels) {
    views_[view] = std::move(labels);
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                       static_cast<GtkPlatform*>(self)->views_.erase(WEBKIT_WEB_VIEW(widget));
                     }),
                     this);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* changed, WebKitLoadEvent event, gpointer self) {
                       auto* platform = static_cast<GtkPlatform*>(self);
                       if (event != WEBKIT_LOAD_COMMITTED || !platform->page_changed_) return;
                       auto it = platform->views_.find(changed);
                       if (it != platform->views_.end())
                         platform->page_changed_(it->second.webview);
                     }),
                     this);
  }

  GObjectPtr<GtkApplication> application_;
  GObjectPtr<WebKitWebContext> context_;
  bool inspectable_ = false;  // the remote inspector is open
  std::map<WebKitWebView*, ViewLabels> views_;
  std::map<std::string, std::weak_ptr<GtkHostWindow>> windows_;
  std::function<void(const std::string&)> page_changed_;
};

}  // namespace

std::unique_ptr<Platform> make_gtk_platform() { return std::make_unique<GtkPlatform>(); }

AppBuilder create_app_builder() { return create_app_builder(make_gtk_platform()); }

}  // namespace corlith
