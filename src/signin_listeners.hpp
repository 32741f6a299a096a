#pragma once
// The two listeners of the browser sign-in that the setup step registers. Each owns a clone
// of the application handle for as long as it stays registered (the rest of the process).
#include <string>

#include "corlith/core/app.hpp"
#include "src/browser_opener.hpp"

namespace tracel {

// "deep-link://new-url" on the application target, through the deep-link service: the login
// callback on the application's hand-off state, loading the desktop-install address in the
// main window.
void listen_for_login_deep_link(const corlith::AppHandle& app);

// "ot:trigger-signin" on any target: every delivery starts a sign-in and the payload is never
// read. `opener` is the program that opens the desktop-login page (tests give a stand-in).
void listen_for_signin_trigger(const corlith::AppHandle& app,
                               std::string opener = std::string(SYSTEM_URL_OPENER));

}  // namespace tracel
