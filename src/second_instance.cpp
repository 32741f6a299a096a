#include "src/second_instance.hpp"

#include "src/main_window.hpp"

namespace tracel {

// The guard hands over ownership of both; they are released unread.
void handle_second_instance(
    const corlith::AppHandle& app,
    std::vector<std::string> /*args*/,  // NOLINT(performance-unnecessary-value-param)
    std::string /*cwd*/) {              // NOLINT(performance-unnecessary-value-param)
  auto main_window = get_main_window(app);
  if (!main_window) return;
  // Failures are ignored; the focus request goes out whatever the show request gave.
  (void)corlith::show_window(main_window->window);
  (void)corlith::focus_window(main_window->window);
}

}  // namespace tracel
