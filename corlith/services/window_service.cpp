#include "corlith/services/window_service.hpp"

#include <utility>

#include "corlith/core/main_thread.hpp"
#include "corlith/ipc/command_args.hpp"

namespace corlith {
namespace {

using WindowAction = std::function<Result<CommandReply>(Window&, const nlohmann::json&)>;

Result<std::shared_ptr<Window>> target_window(const WindowFinder& find,
                                              const CommandRequest& request,
                                              const nlohmann::json& args) {
  auto label = TRY(optional_string_arg(args, "label"));
  const std::string& name = label.value_or(request.window_label);
  std::shared_ptr<Window> window = find(name);
  if (!window) return fail("window not found: " + name);
  return window;
}

Command window_command(WindowFinder find, WindowAction action) {
  return sync_command([find = std::move(find), action = std::move(action)](
                          const CommandRequest& request) -> Result<CommandReply> {
    assert_main_thread(request.key);
    auto args = TRY(json_args(request));
    auto window = TRY(target_window(find, request, *args));
    return action(*window, *args);
  });
}

}  // namespace

CommandTable window_commands(WindowFinder find) {
  CommandTable commands;
  auto add = [&](const char* name, WindowAction action) {
    commands.emplace(name, window_command(find, std::move(action)));
  };
  // Commands that act and answer null.
  const std::pair<const char*, void (Window::*)()> actions[] = {
      {"start_dragging", &Window::start_dragging_now},
      {"toggle_maximize", &Window::toggle_maximize_now},
      {"internal_toggle_maximize", &Window::toggle_maximize_now},
      {"minimize", &Window::minimize_now},
      {"close", &Window::close_now},
  };
  for (const auto& entry : actions) {
    add(entry.first, [act = entry.second](Window& w, const nlohmann::json&) {
      (w.*act)();
      return CommandReply::ok();
    });
  }
  add("set_title", [](Window& w, const nlohmann::json& args) -> Result<CommandReply> {
    auto title = TRY(string_arg(args, "value"));
    w.set_title_now(title);
    return CommandReply::ok();
  });
  add("title", [](Window& w, const nlohmann::json&) { return CommandReply::ok(w.title_now()); });
  add("is_maximized",
      [](Window& w, const nlohmann::json&) { return CommandReply::ok(w.is_maximized_now()); });
  return commands;
}

}  // namespace corlith
