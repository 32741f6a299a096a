/*
 * Builds the "window" service. Each command parses its JSON arguments, resolves the target window
 * by label, then runs one action on it. Five commands are plain member calls that answer null. The
 * rest set or read the title or the maximized state.
 */
#include "corlith/services/window_service.hpp"

#include <utility>

#include "corlith/core/main_thread.hpp"
#include "corlith/ipc/command_args.hpp"

namespace corlith {
namespace {

using WindowAction = std::function<CommandReply(Window&, const nlohmann::json&)>;

Result<std::shared_ptr<Window>> target_window(const WindowFinder& find,
                                              const CommandRequest& request,
                                              const nlohmann::json& args) {
  auto label = optional_string_arg(args, "label");
  if (!label) return std::move(label).take_error();
  // An absent label falls back to the window that made the call.
  const std::string& name = label->value_or(request.window_label);
  std::shared_ptr<Window> window = find(name);
  // A label with no window gives an error reply naming that label, and no action runs.
  if (!window) return fail("window not found: " + name);
  return window;
}

Command window_command(WindowFinder find, WindowAction action) {
  return sync_command([find = std::move(find),
                       action = std::move(action)](const CommandRequest& request) -> CommandReply {
    assert_main_thread(request.key);
    auto args = json_args(request);
    if (!args) return CommandReply::error(args.error());
    auto window = target_window(find, request, **args);
    if (!window) return CommandReply::error(window.error());
    return action(**window, **args);
  });
}

}  // namespace

CommandService make_window_service(WindowFinder find) {
  CommandService service{"window", {}};
  // Captures find by reference, but window_command takes it by value, so each command keeps its
  // own copy of the finder.
  auto add = [&](const char* name, WindowAction action) {
    service.commands.emplace(name, window_command(find, std::move(action)));
  };
  // Commands that act and answer null.
  const std::pair<const char*, void (Window::*)()> actions[] = {
      {"start_dragging", &Window::start_dragging_now},
      {"toggle_maximize", &Window::toggle_maximize_now},
      {"internal_toggle_maximize", &Window::toggle_maximize_now},
      {"minimize", &Window::minimize_now},
      {"close", &Window::close_now},
  };
  // Each entry becomes a command that calls its member function through the pointer.
  // internal_toggle_maximize and toggle_maximize run the same member.
  for (const auto& entry : actions) {
    add(entry.first, [act = entry.second](Window& w, const nlohmann::json&) {
      (w.*act)();
      return CommandReply::ok();
    });
  }
  add("set_title", [](Window& w, const nlohmann::json& args) {
    auto title = string_arg(args, "value");
    // If "value" cannot be read as a string, the error is answered and the title is left
    // unchanged.
    if (!title) return CommandReply::error(title.error());
    w.set_title_now(*title);
    return CommandReply::ok();
  });
  add("title", [](Window& w, const nlohmann::json&) { return CommandReply::ok(w.title_now()); });
  add("is_maximized",
      [](Window& w, const nlohmann::json&) { return CommandReply::ok(w.is_maximized_now()); });
  return service;
}

}  // namespace corlith
