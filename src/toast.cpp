#include "src/toast.hpp"

#include <nlohmann/json.hpp>

#include "corlith/core/window.hpp"
#include "src/main_window.hpp"

namespace tracel {

// The same bytes as scripts/toast.js; a unit test keeps the two equal.
const std::string_view TOAST_SCRIPT =
    R"js((function(){var t=document.createElement('div');t.style.cssText='position:fixed;bottom:24px;left:50%;transform:translateX(-50%);z-index:2147483647;background:rgba(15,28,48,0.95);color:#fff;font:500 12px/1.4 -apple-system,system-ui,sans-serif;padding:10px 16px;border-radius:8px;pointer-events:none;border:1px solid rgba(56,139,251,0.4);box-shadow:0 8px 24px rgba(0,0,0,0.4);opacity:0;transition:opacity 200ms;';t.textContent={};(document.body||document.documentElement).appendChild(t);requestAnimationFrame(function(){t.style.opacity='1';});setTimeout(function(){t.style.opacity='0';setTimeout(function(){t.remove();},250);},5000);})())js";

std::string encode_json_string(std::string_view message) {
  try {
    // Escapes '"', '\\' and U+0000 to U+001F only; "/" and non-ASCII stay as UTF-8.
    return nlohmann::json(std::string(message)).dump();
  } catch (const nlohmann::json::exception&) {
    return "\"\"";  // not UTF-8
  }
}

std::string build_toast_script(std::string_view message) {
  const auto at = TOAST_SCRIPT.find("{}");
  std::string script(TOAST_SCRIPT.substr(0, at));
  script += encode_json_string(message);
  script += TOAST_SCRIPT.substr(at + 2);
  return script;
}

void show_toast(const corlith::AppHandle& app, std::string_view message) {
  auto main = get_main_window(app);
  if (!main) return;
  // Only queued to the main thread; a request that cannot be delivered is dropped.
  (void)corlith::evaluate_script(main->webview, build_toast_script(message));
}

}  // namespace tracel
