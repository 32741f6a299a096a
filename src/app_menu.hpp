#pragma once
// The shell's menu bar and the handler of its two own items.
#include <optional>
#include <string_view>

#include "corlith/core/app.hpp"
#include "corlith/core/menu.hpp"

namespace tracel {

// "Orrendal Tracel", "File" and "Edit"; an error when an item cannot be built.
corlith::Result<corlith::Menu> build_app_menu();

enum class MenuAction { CheckForUpdates, SignIn };

// What an own item's id asks for: exact, case-sensitive ids; none for any other.
std::optional<MenuAction> menu_action_for(std::string_view id);

// "check_for_updates" spawns an interactive check and returns; "signin" starts the browser
// sign-in on a worker and returns; any other id (letter case counts) does nothing.
void handle_menu_event(const corlith::AppHandle& app, corlith::MenuEvent event);

}  // namespace tracel
