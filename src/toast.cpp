#include "src/toast.hpp"

#include <nlohmann/json.hpp>

#include "corlith/core/window.hpp"
#include "generated/page_scripts.hpp"
#include "src/main_window.hpp"

namespace tracel {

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
