/*
 * Stands in for the platform layer in unit tests without a display. FakePlatform and every
 * FakeWindow and FakeWebview it builds share one Record, so a test can read back, in order, each
 * window action, navigation, script, dialog, menu and startup step the host asked for. The test
 * sets answers before the host runs: init decides what the start returns, picks queues the file
 * dialogs' selections, and the next_webview fields rename only the next web view. Built windows
 * also leave their destroy callbacks in the Record, so a test can fire them.
 */
#pragma once
// A window layer without a display: records what the host asks of it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corlith/core/platform.hpp"

namespace test {

// Held through shared_ptr by the platform and by every window and web view, so the log stays
// readable after the host drops its windows.
struct Record {
  std::function<corlith::Status()> init;  // what the layer's start answers; empty: success
  // Index i matches destroy[i], because create_webview_window appends to both in the same call.
  std::vector<corlith::WebviewWindowBuilder> built;
  std::vector<std::string> calls;  // "show main", "focus main", "navigate main URL", ...
  std::vector<std::function<void()>> destroy;  // one per built window
  // Labels the next window's web view gets instead of the entry's (for odd layouts).
  std::string next_webview_label;
  // Cleared by the next window build. When empty, the web view takes the builder's label as its
  // window name.
  std::string next_webview_window;
  // Only the handlers from the last serve_schemes call are kept; each call replaces the earlier
  // set.
  corlith::SchemeHandlers schemes;
  // Answers the next file dialogs (front first); none left: cancelled.
  std::vector<std::vector<std::string>> picks;
  // Every file dialog request in the order shown, whether or not a queued pick answered it.
  std::vector<corlith::FileDialogRequest> dialogs;
  std::vector<corlith::Menu> menus;         // every menu bar installed
  corlith::MenuActions menu_actions;        // the last one's
  std::vector<std::string> platform_steps;  // "inspector PORT", "init"
};

// Each action appends "<verb> <label>" to the shared calls list, so actions on different windows
// and web views interleave in one ordered log.
class FakeWindow : public corlith::Window {
 public:
  FakeWindow(std::string label, std::shared_ptr<Record> record)
      : Window(std::move(label)), record_(std::move(record)) {}
  void show_now() override { record_->calls.push_back("show " + label()); }
  void focus_now() override { record_->calls.push_back("focus " + label()); }
  void start_dragging_now() override { record_->calls.push_back("drag " + label()); }
  // Flips the flag so is_maximized_now reports the toggled state: starting false, one toggle reads
  // true and a second reads false.
  void toggle_maximize_now() override {
    maximized_ = !maximized_;
    record_->calls.push_back("toggle_maximize " + label());
  }
  void minimize_now() override { record_->calls.push_back("minimize " + label()); }
  void close_now() override { record_->calls.push_back("close " + label()); }
  // Keeps the title so title_now reads it back, and logs it after the label, e.g. "set_title main
  // Hello".
  void set_title_now(const std::string& title) override {
    title_ = title;
    record_->calls.push_back("set_title " + label() + " " + title);
  }
  std::string title_now() const override { return title_; }
  bool is_maximized_now() const override { return maximized_; }

 private:
  std::shared_ptr<Record> record_;
  // The title reported before any set_title_now call.
  std::string title_ = "Orrendal Tracel";
  bool maximized_ = false;
};

// Logs with its own label, which can differ from its window's label when the Record asked for
// another one.
class FakeWebview : public corlith::Webview {
 public:
  // args carries the builder's additional browser arguments as given.
  FakeWebview(std::string label, std::string window, std::optional<std::string> args,
              std::shared_ptr<Record> record)
      : Webview(std::move(label), std::move(window), std::move(args)), record_(std::move(record)) {}
  void navigate_now(const std::string& url) override {
    record_->calls.push_back("navigate " + label() + " " + url);
  }
  void evaluate_script_now(const std::string& script) override {
    record_->calls.push_back("evaluate " + label() + " " + script);
  }

 private:
  std::shared_ptr<Record> record_;
};

class FakePlatform : public corlith::Platform {
 public:
  explicit FakePlatform(std::shared_ptr<Record> record) : record_(std::move(record)) {}

  // Logs "init" before consulting Record::init, so platform_steps shows the attempt even when the
  // start is made to fail. With no function set, it answers success.
  corlith::Status init(const corlith::AppContext&) override {
    record_->platform_steps.push_back("init");
    return record_->init ? record_->init() : corlith::Status{};
  }
  // The port is logged as decimal text, e.g. 9222 gives "inspector 9222".
  void open_remote_inspector(std::uint16_t port) override {
    record_->platform_steps.push_back("inspector " + std::to_string(port));
  }

  // The builder and the destroy callback are stored before the window is made, so built and
  // destroy always have the same length.
  corlith::Result<corlith::WebviewWindow> create_webview_window(
      const corlith::AppContext&, const corlith::WebviewWindowBuilder& builder,
      std::function<void()> on_destroyed) override {
    record_->built.push_back(builder);
    record_->destroy.push_back(std::move(on_destroyed));
    const std::string& label = builder.config.label;
    // std::exchange takes the arranged name and leaves an empty string, so an override applies to
    // one window only. An empty name falls back to the window's own label.
    std::string view_label = std::exchange(record_->next_webview_label, "");
    std::string view_window = std::exchange(record_->next_webview_window, "");
    corlith::WebviewWindow made;
    made.window = std::make_shared<FakeWindow>(label, record_);
    made.webview = std::make_shared<FakeWebview>(view_label.empty() ? label : view_label,
                                                 view_window.empty() ? label : view_window,
                                                 builder.config.additional_browser_args, record_);
    return made;
  }

  // Always succeeds. The handlers are kept so a test can call them directly.
  corlith::Status serve_schemes(corlith::SchemeHandlers handlers) override {
    record_->schemes = std::move(handlers);
    return {};
  }
  // Calls done before returning, so the caller gets the result within this call. The request is
  // stored whole for later assertions.
  void show_file_dialog(const std::string& window_label, corlith::FileDialogRequest request,
                        std::function<void(std::vector<std::string>)> done) override {
    record_->calls.push_back("file dialog " + window_label);
    record_->dialogs.push_back(request);
    std::vector<std::string> picked;
    // Taking from the front makes picks first-in first-out across several dialogs.
    if (!record_->picks.empty()) {
      picked = record_->picks.front();
      record_->picks.erase(record_->picks.begin());
    }
    done(std::move(picked));
  }
  // Always confirms with true. Only the window label is logged; the request's content is not kept.
  void show_message_dialog(const std::string& window_label, corlith::MessageDialogRequest,
                           std::function<void(bool)> done) override {
    record_->calls.push_back("message dialog " + window_label);
    done(true);
  }
  // menus keeps every bar in order, while menu_actions holds only the latest call's actions.
  corlith::Status set_menu(const corlith::Menu& menu, corlith::MenuActions actions) override {
    record_->menus.push_back(menu);
    record_->menu_actions = std::move(actions);
    return {};
  }

 private:
  std::shared_ptr<Record> record_;
};

}  // namespace test
