#pragma once
// The transient message box: the page script that shows one message.
#include <string>
#include <string_view>

#include "corlith/core/app.hpp"

namespace tracel {

// The message as a JSON string literal, quotes included; "\"\"" when it is not UTF-8.
std::string encode_json_string(std::string_view message);

// The whole expression to evaluate in the main frame for this message: TOAST_SCRIPT of
// generated/page_scripts.hpp (scripts/toast.js) with the message literal where "{}" stands.
std::string build_toast_script(std::string_view message);

// Shows the message in the main window's page from any thread, without waiting for the page;
// nothing when there is no main window.
void show_toast(const corlith::AppHandle& app, std::string_view message);

}  // namespace tracel
