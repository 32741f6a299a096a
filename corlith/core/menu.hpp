#pragma once
// The application's menu bar: own items (reported to the menu-event handlers by id),
// predefined items (carried out by the window layer) and submenus.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corlith/base/result.hpp"
#include "corlith/core/app.hpp"

namespace corlith {

// "Cmd" and "Ctrl" both stand for the platform's primary modifier.
struct Accelerator {
  bool primary = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;  // the key's name: "l", "5", "F5", "Return", ...

  bool operator==(const Accelerator&) const = default;
};

// Parses "Cmd+Shift+L": modifiers, then one key, joined by "+"; names ignore letter case.
Result<Accelerator> parse_accelerator(std::string_view text);

// The window layer's accelerator text: "<Primary><Shift>l".
std::string accelerator_name(const Accelerator& accelerator);

struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
};

// The standard items this platform has.
enum class PredefinedKind { About, Separator, Hide, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll };

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<Accelerator> accelerator;
};

struct PredefinedMenuItem {
  PredefinedKind kind;
  AboutMetadata about;  // About only
};

using MenuEntry = std::variant<MenuItem, PredefinedMenuItem>;

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> entries;
};

struct Menu {
  std::vector<Submenu> submenus;
};

// An error when the accelerator text cannot be parsed.
Result<MenuItem> build_menu_item(std::string id, std::string label, bool enabled,
                                 std::optional<std::string_view> accelerator);
PredefinedMenuItem build_predefined_menu_item(PredefinedKind kind, AboutMetadata about = {});
Submenu build_submenu(std::string title, bool enabled, std::vector<MenuEntry> entries);
Menu build_menu(std::vector<Submenu> submenus);

// Main thread. Installs the menu bar for the whole application; the one it replaces, if any.
Result<std::optional<Menu>> set_app_menu(const AppHandle& app, Menu menu);

struct MenuEvent {
  std::string id;
};

using MenuEventHandler = std::function<void(const AppHandle&, MenuEvent)>;

// Main thread. Handlers are called in registration order for every own item's activation.
void register_menu_event_handler(const AppHandle& app, MenuEventHandler handler);

// Main thread, from the window layer: an own item was activated. Each handler gets its copy.
void emit_menu_event(const AppHandle& app, const std::string& id);

}  // namespace corlith
