/*
 * Parses accelerator text into modifier flags and a key name, builds menu values and installs the
 * menu bar through the platform layer. Activations come back through emit_menu_event, which runs
 * the handlers registered for the application. Per-application state lives in a MenuState that is
 * created on first use.
 */
#include "corlith/core/menu.hpp"

#include <array>
#include <cctype>
#include <memory>

#include "corlith/core/app_internal.hpp"
#include "corlith/core/main_thread.hpp"

namespace corlith {
namespace {

// The installed menu bar and the handlers; touched on the main thread only.
struct MenuState {
  // The menu last installed successfully, kept so that set_app_menu can return it when it is
  // replaced.
  std::optional<Menu> menu;
  std::vector<MenuEventHandler> handlers;
};

MenuState& menu_state(const AppHandle& app) {
  // Looks up the application's MenuState, and creates it only when none exists yet.
  if (MenuState* state = try_managed_state<MenuState>(app)) return *state;
  return manage_state<MenuState>(app);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Named keys: lower-case spelling, then the window layer's key name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kNamedKeys = {{
    {"space", "space"},
    {"tab", "Tab"},
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"comma", "comma"},
    {"period", "period"},
    {"slash", "slash"},
    {"backslash", "backslash"},
    {"equal", "equal"},
}};

std::optional<std::string> key_name(std::string_view token) {
  // A lone letter or digit is its own key name, in lower case: "L" gives "l".
  if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0]))) {
    return lower(token);
  }
  const std::string name = lower(token);
  // Function keys: "F5" gives "F5", "f12" gives "F12"; "f0", "f05" and "f25" give nothing, and a
  // lone "f" was taken above as a letter.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24 && name[1] != '0') return "F" + std::to_string(number);
    return std::nullopt;
  }
  for (const auto& [spelling, key] : kNamedKeys) {
    if (name == spelling) return std::string(key);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return fail("invalid accelerator \"" + std::string(text) + "\": " + std::string(why));
  };
  std::vector<std::string_view> tokens;
  // Splits on every '+' and keeps empty parts, so "Ctrl++" gives "Ctrl", "" and "", and fails as
  // "empty part"; the plus key is spelled "plus".
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    tokens.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Accelerator accelerator;
  // Every part but the last is a modifier; "Cmd+Shift+L" sets primary and shift and leaves "L" as
  // the key.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string name = lower(tokens[i]);
    bool* flag = nullptr;
    if (name == "cmd" || name == "command" || name == "ctrl" || name == "control" ||
        name == "cmdorctrl" || name == "commandorcontrol") {
      flag = &accelerator.primary;
    } else if (name == "shift") {
      flag = &accelerator.shift;
    } else if (name == "alt" || name == "option") {
      flag = &accelerator.alt;
    } else if (name == "super" || name == "meta") {
      flag = &accelerator.super;
    } else {
      return invalid(tokens[i].empty() ? "empty part"
                                       : "unknown modifier " + std::string(tokens[i]));
    }
    // A repeat through another spelling counts too: "Cmd+Ctrl+X" fails.
    if (*flag) return invalid("modifier given twice");
    *flag = true;
  }
  auto key = key_name(tokens.back());
  // An empty text gives a single empty token, which is reported as "no key".
  if (!key)
    return invalid(tokens.back().empty() ? "no key" : "unknown key " + std::string(tokens.back()));
  accelerator.key = std::move(*key);
  return accelerator;
}

std::string accelerator_name(const Accelerator& accelerator) {
  std::string name;
  // The modifiers always come in this order, whatever order the text gave them in.
  if (accelerator.primary) name += "<Primary>";
  if (accelerator.shift) name += "<Shift>";
  if (accelerator.alt) name += "<Alt>";
  if (accelerator.super) name += "<Super>";
  return name + accelerator.key;
}

Result<MenuItem> build_menu_item(std::string id, std::string label, bool enabled,
                                 std::optional<std::string_view> accelerator) {
  MenuItem item{std::move(id), std::move(label), enabled, std::nullopt};
  if (accelerator) {
    auto parsed = parse_accelerator(*accelerator);
    // The parse error, with its text, becomes the builder's error.
    if (!parsed) return std::move(parsed).take_error();
    item.accelerator = std::move(*parsed);
  }
  return item;
}

PredefinedMenuItem build_predefined_menu_item(PredefinedKind kind, AboutMetadata about) {
  return PredefinedMenuItem{kind, std::move(about)};
}

Submenu build_submenu(std::string title, bool enabled, std::vector<MenuEntry> entries) {
  return Submenu{std::move(title), enabled, std::move(entries)};
}

Menu build_menu(std::vector<Submenu> submenus) { return Menu{std::move(submenus)}; }

Result<std::optional<Menu>> set_app_menu(const AppHandle& app, Menu menu) {
  assert_main_thread("set_app_menu");
  // The window layer keeps the actions; a weak handle, so they keep no application alive.
  std::weak_ptr<App> weak = app;
  MenuActions actions;
  // Both actions hold only a weak handle, so after the application is gone they do nothing.
  actions.activate = [weak](const std::string& id) {
    if (AppHandle strong = weak.lock()) emit_menu_event(strong, id);
  };
  actions.quit = [weak] {
    if (AppHandle strong = weak.lock()) exit_app(strong, 0);
  };
  // The platform is asked first; when it refuses, the stored menu stays as it was.
  if (Status status = app_platform(app).set_menu(menu, std::move(actions)); !status) {
    return std::move(status).take_error();
  }
  // Stores the new menu and returns the one it replaces, or nothing on the first call.
  return std::exchange(menu_state(app).menu, std::move(menu));
}

void register_menu_event_handler(const AppHandle& app, MenuEventHandler handler) {
  assert_main_thread("register_menu_event_handler");
  menu_state(app).handlers.push_back(std::move(handler));
}

void emit_menu_event(const AppHandle& app, const std::string& id) {
  assert_main_thread("emit_menu_event");
  // A copy: a handler may register another one.
  const std::vector<MenuEventHandler> handlers = menu_state(app).handlers;
  // A handler registered during this loop is called only from the next event on.
  for (const MenuEventHandler& handler : handlers) handler(app, MenuEvent{id});
}

}  // namespace corlith
