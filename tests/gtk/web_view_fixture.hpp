#pragma once
// A real GTK platform with one WebKit web view whose page channel is a Channel with one test
// command, "plugin:test|echo", and an admission that records who asked. Pages come from a
// loopback server; helpers load a page and run a script, each waiting on the main loop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corlith/gtk/gtk_platform.hpp"
#include "corlith/ipc/channel.hpp"
#include "tests/unit/loopback_http.hpp"

namespace corlith::testing {

inline constexpr const char* kTestKey = "k3y-for-the-window-layer-tests";

// What admission saw for one call.
struct Asked {
  std::string key;
  std::string window;
  std::string webview;
  std::string origin;  // the URL admission got, "local", or "" for no URL
};

class WebViewFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite();

  // Loads the URL in the view (the main view by default) and waits for the load to finish.
  static void load(const std::string& url, WebKitWebView* in = nullptr);
  // Runs the body of an async function in the view's top frame (the main view's by default)
  // and returns its value as JSON text, or "error: ..." when it throws.
  static std::string run(const std::string& body, WebKitWebView* in = nullptr);
  // Runs the main loop until the condition holds or the seconds pass.
  static bool spin_until(const std::function<bool()>& done, double seconds = 20);

  static WebKitWebView* view();
  static WebKitWebContext* context() { return webkit_web_view_get_context(view()); }
  static Channel& channel();
  // http://127.0.0.1:port/path, or the same server under another origin.
  static std::string page_url(const std::string& path);
  static std::string other_origin_url(const std::string& path);
  static std::vector<Asked>& asked();
  static std::vector<std::string>& echoed();  // what the test command received, as text
  // The init script with the key, as the host injects it.
  static std::string internals_script();
};

}  // namespace corlith::testing
