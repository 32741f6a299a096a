#pragma once
// The host's web views on WebKitGTK: a WebKitWebView made from the window's entry and init
// scripts, its commands, and the host's table of its views.
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "corlith/core/window.hpp"
#include "corlith/gtk/gobject_ptr.hpp"
#include "corlith/ipc/scheme_request.hpp"

namespace corlith {

// A new web view on the context with the entry's settings and the builder's init scripts,
// floating until a container takes it. Developer extras are on where the entry asks, or
// where the remote inspector is open.
WebKitWebView* new_web_view(WebKitWebContext* context, const WebviewWindowBuilder& builder,
                            bool inspectable);

class GtkHostWebview : public Webview {
 public:
  GtkHostWebview(std::string label, std::string window_label, std::optional<std::string> args,
                 WebKitWebView* view);

  void navigate_now(const std::string& url) override;
  void evaluate_script_now(const std::string& script) override;

 private:
  WeakObject<WebKitWebView> view_;
};

// The host's table of its web views: labels by view, dropped when the view goes. A new page
// of a view makes the host forget what the old one left behind. Main thread; stays where it
// is while a view in it lives.
class WebViewTable {
 public:
  WebViewTable() = default;
  WebViewTable(const WebViewTable&) = delete;
  WebViewTable& operator=(const WebViewTable&) = delete;

  void add(WebKitWebView* view, ViewLabels labels);
  std::optional<ViewLabels> find(WebKitWebView* view) const;
  // Told the web view's label when a view commits a new page.
  void on_page_changed(std::function<void(const std::string&)> changed);

 private:
  std::map<WebKitWebView*, ViewLabels> views_;
  std::function<void(const std::string&)> page_changed_;
};

}  // namespace corlith
