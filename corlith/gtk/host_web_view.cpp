/*
 * Builds WebKitGTK views and keeps the host's record of them. new_web_view makes a content manager
 * holding the init scripts and a settings object from the window entry, then creates a view with
 * both on the shared context. GtkHostWebview reaches its view only through a weak reference, so a
 * command for a destroyed view does nothing. WebViewTable maps each view to its labels until the
 * view's destroy signal removes it, and reports committed page loads to one page-changed callback.
 */
#include "corlith/gtk/host_web_view.hpp"

#include <utility>

#include "corlith/gtk/signals.hpp"

namespace corlith {
namespace {

// Each script runs at document start, in the top frame only or in every frame as the entry says;
// no allow or block lists are given, so it runs on every page.
GObjectPtr<WebKitUserContentManager> content_manager_with(const std::vector<InitScript>& scripts) {
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const InitScript& script : scripts) {
    UserScriptPtr user_script(
        webkit_user_script_new(script.source.c_str(),
                               script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                      : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    // UserScriptPtr drops this iteration's reference once the script has been added.
    webkit_user_content_manager_add_script(manager.get(), user_script.get());
  }
  return manager;
}

}  // namespace

WebKitWebView* new_web_view(WebKitWebContext* context, const WebviewWindowBuilder& builder,
                            bool inspectable) {
  const WindowConfig& config = builder.config;
  auto manager = content_manager_with(builder.init_scripts);
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), !config.javascript_disabled);
  // When the remote inspector is open, extras are on for every new view; otherwise the entry's
  // devtools setting decides, and an unset setting means off.
  webkit_settings_set_enable_developer_extras(settings.get(),
                                              inspectable || config.devtools.value_or(false));
  // With no user agent set, the engine's default stays.
  if (config.user_agent) webkit_settings_set_user_agent(settings.get(), config.user_agent->c_str());
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", manager.get(), "settings",
                                      settings.get(), nullptr));
}

GtkHostWebview::GtkHostWebview(std::string label, std::string window_label,
                               std::optional<std::string> args, WebKitWebView* view)
    : Webview(std::move(label), std::move(window_label), std::move(args)), view_(view) {}

void GtkHostWebview::navigate_now(const std::string& url) {
  // A view already destroyed yields an empty pointer, and the navigation is dropped.
  if (auto view = view_.get()) webkit_web_view_load_uri(view.get(), url.c_str());
}

void GtkHostWebview::evaluate_script_now(const std::string& script) {
  if (auto view = view_.get()) {
    // The length is passed explicitly, and no world, source URI, cancellable or callback is given,
    // so the result and any error are discarded.
    webkit_web_view_evaluate_javascript(view.get(), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void WebViewTable::add(WebKitWebView* view, ViewLabels labels) {
  // Adding a view that is already present replaces its labels.
  views_[view] = std::move(labels);
  // The handlers capture this, so the table must not move while any view in it lives.
  connect_owned(view, "destroy",
                [this](GtkWidget* widget) { views_.erase(WEBKIT_WEB_VIEW(widget)); });
  connect_owned(view, "load-changed", [this](WebKitWebView* changed, WebKitLoadEvent event) {
    // Only WEBKIT_LOAD_COMMITTED counts, when the new page replaces the old; started, redirected
    // and finished events are ignored, as is every event that comes before a callback is set.
    if (event != WEBKIT_LOAD_COMMITTED || !page_changed_) return;
    auto it = views_.find(changed);
    if (it != views_.end()) page_changed_(it->second.webview);
  });
}

std::optional<ViewLabels> WebViewTable::find(WebKitWebView* view) const {
  auto it = views_.find(view);
  if (it == views_.end()) return std::nullopt;
  return it->second;
}

void WebViewTable::on_page_changed(std::function<void(const std::string&)> changed) {
  // Only one callback is kept; a later call replaces it.
  page_changed_ = std::move(changed);
}

}  // namespace corlith
