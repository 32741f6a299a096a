/*
 * Builds the main webview window from the configuration's "main" entry, then wires the shell
 * around it: the login deep-link listener, automatic update checks unless disabled, the sign-in
 * trigger listener, and the application menu with its event handler. Each step that fails returns
 * its error at once, so the steps after it do not run.
 */
#include "src/setup_app.hpp"

#include <string>

#include "corlith/base/fatal.hpp"
#include "corlith/core/env.hpp"
#include "corlith/core/log.hpp"
#include "corlith/core/menu.hpp"
#include "corlith/core/window.hpp"
#include "generated/page_scripts.hpp"
#include "src/app_menu.hpp"
#include "src/debug_port.hpp"
#include "src/signin_listeners.hpp"
#include "src/update_triggers.hpp"

namespace tracel {
namespace {

// Returns the first window entry labelled "main"; with none, the process ends through
// corlith::fatal.
corlith::WindowConfig main_window_entry(const corlith::AppHandle& app) {
  for (const corlith::WindowConfig& entry : corlith::app_config(app).windows) {
    if (entry.label == "main") return entry;
  }
  corlith::fatal("corlith.conf.json must define a 'main' window");
}

}  // namespace

corlith::Status setup_app(const corlith::AppHandle& app) {
  corlith::WindowConfig entry = main_window_entry(app);

  auto builder = corlith::webview_window_from_config(app, entry);
  if (!builder) return std::move(builder).take_error();

  // Extra browser arguments are set only when the variable is present and its value yields
  // arguments; otherwise the builder keeps its defaults.
  if (auto port = corlith::read_env_var(kRemoteDebugPortVariable)) {
    if (auto args = remote_debug_browser_args(*port)) {
      corlith::set_additional_browser_args(*builder, std::move(*args));
    }
  }

  corlith::add_page_init_script(*builder, std::string(BRIDGE_SCRIPT));
  corlith::add_page_init_script(*builder, std::string(CHROME_SCRIPT));
  corlith::add_page_init_script(*builder, std::string(FRESHNESS_SCRIPT));

  auto main_window = corlith::build_webview_window(app, *builder);
  if (!main_window) return std::move(main_window).take_error();

  listen_for_login_deep_link(app);

  // Only presence is tested, so any value turns off both the start-up check and the four-hourly
  // loop.
  if (corlith::env_var_present("ORRENDAL_TRACEL_DISABLE_UPDATER")) {
    corlith::write_stderr("[updater] disabled by ORRENDAL_TRACEL_DISABLE_UPDATER");
  } else {
    start_automatic_update_checks(app);
  }

  listen_for_signin_trigger(app);

  auto menu = build_app_menu();
  if (!menu) return std::move(menu).take_error();
  if (auto replaced = corlith::set_app_menu(app, std::move(*menu)); !replaced) {
    return std::move(replaced).take_error();
  }
  corlith::register_menu_event_handler(app, handle_menu_event);
  return {};
}

}  // namespace tracel
