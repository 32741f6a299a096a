/*
 * Registers the two sign-in listeners. Deep-link deliveries run the login callback against the
 * hand-off state, with main-window navigation as its way to load an address. Each
 * "ot:trigger-signin" event starts a sign-in with the given opener program.
 */
#include "src/signin_listeners.hpp"

#include <utility>

#include "corlith/core/app_events.hpp"
#include "corlith/core/window.hpp"
#include "corlith/services/deep_link.hpp"
#include "src/handoff_state.hpp"
#include "src/login_deep_link.hpp"
#include "src/main_window.hpp"
#include "src/signin.hpp"

namespace tracel {
namespace {

// A request that cannot be delivered is ignored, as the login callback wants.
bool navigate_main_window(const corlith::AppHandle& app, const corlith::Url& address) {
  auto main_window = get_main_window(app);
  // Returns false only when there is no main window; the navigation's own result is discarded, so
  // a request that fails later still counts as delivered.
  if (!main_window) return false;
  (void)corlith::navigate_webview(main_window->webview, address.href());
  return true;
}

}  // namespace

void listen_for_login_deep_link(const corlith::AppHandle& app) {
  corlith::listen_deep_link(app, [handle = app](const corlith::Event& event) {
    handle_login_deep_link(
        event.payload, corlith::lookup_managed_state<HandoffState>(handle),
        [&handle](const corlith::Url& address) { return navigate_main_window(handle, address); });
  });
}

void listen_for_signin_trigger(const corlith::AppHandle& app, std::string opener) {
  corlith::listen_event(app, "ot:trigger-signin", corlith::EventTarget::any(),
                        [handle = app, opener = std::move(opener)](const corlith::Event&) {
                          handle_signin_trigger(handle, opener);
                        });
}

}  // namespace tracel
