#include "src/app_menu.hpp"

#include "corlith/core/task_pool.hpp"
#include "src/signin.hpp"
#include "src/update_triggers.hpp"

namespace tracel {

using corlith::PredefinedKind;

namespace {

corlith::MenuEntry standard(PredefinedKind kind) {
  return corlith::build_predefined_menu_item(kind);
}

}  // namespace

corlith::Result<corlith::Menu> build_app_menu() {
  auto check = corlith::build_menu_item("check_for_updates", "Check for Updates…", true, {});
  if (!check) return std::move(check).take_error();
  // Services, Hide Others and Show All have no counterpart on this platform. The About
  // version is a fixed text of its own, not the package version of corlith.conf.json that
  // the updater compares offers against.
  corlith::Submenu application = corlith::build_submenu(
      "Orrendal Tracel", true,
      {corlith::build_predefined_menu_item(PredefinedKind::About,
                                           corlith::AboutMetadata{"Orrendal Tracel", "0.1.0"}),
       standard(PredefinedKind::Separator), std::move(*check), standard(PredefinedKind::Separator),
       standard(PredefinedKind::Hide), standard(PredefinedKind::Separator),
       standard(PredefinedKind::Quit)});

  auto signin = corlith::build_menu_item("signin", "Sign In via Browser…", true, "Cmd+Shift+L");
  if (!signin) return std::move(signin).take_error();
  corlith::Submenu file = corlith::build_submenu("File", true, {std::move(*signin)});

  corlith::Submenu edit =
      corlith::build_submenu("Edit", true,
                             {standard(PredefinedKind::Undo), standard(PredefinedKind::Redo),
                              standard(PredefinedKind::Separator), standard(PredefinedKind::Cut),
                              standard(PredefinedKind::Copy), standard(PredefinedKind::Paste),
                              standard(PredefinedKind::SelectAll)});

  return corlith::build_menu({std::move(application), std::move(file), std::move(edit)});
}

std::optional<MenuAction> menu_action_for(std::string_view id) {
  if (id == "check_for_updates") return MenuAction::CheckForUpdates;
  if (id == "signin") return MenuAction::SignIn;
  return std::nullopt;
}

void handle_menu_event(const corlith::AppHandle& app, corlith::MenuEvent event) {
  const auto action = menu_action_for(event.id);
  if (!action) return;
  switch (*action) {
    case MenuAction::CheckForUpdates:
      // Detached: the menu never waits for a check.
      spawn_update_check(app, true, true);
      break;
    case MenuAction::SignIn:
      // The opener may run as long as the browser it starts: it is waited for on a worker,
      // so the window, its page and the login link's hand-back go on meanwhile.
      corlith::spawn_async_task([app] { start_signin(app); });
      break;
  }
}

}  // namespace tracel
