#include "corlith/gtk/menu.hpp"

#include <webkit2/webkit2.h>

#include <array>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "corlith/gtk/gobject_ptr.hpp"
#include "corlith/gtk/signals.hpp"

namespace corlith {
namespace {

// Own items share one action whose parameter is the item's id; a disabled item names an
// action that does not exist, which GTK shows as insensitive.
constexpr const char* kItemAction = "menu-item";
constexpr const char* kDisabledAction = "app.menu-item-disabled";
constexpr const char* kAccelsKey = "corlith-menu-accels";

struct EditingItem {
  PredefinedKind kind;
  const char* action;
  const char* label;
  const char* command;
  // Shown beside the label only: the page handles these keys itself, so they must reach the
  // web view and are never application accelerators.
  const char* shown_accel;
};

constexpr std::array<EditingItem, 6> kEditingItems = {{
    {PredefinedKind::Undo, "undo", "Undo", WEBKIT_EDITING_COMMAND_UNDO, "<Primary>z"},
    {PredefinedKind::Redo, "redo", "Redo", WEBKIT_EDITING_COMMAND_REDO, "<Primary><Shift>z"},
    {PredefinedKind::Cut, "cut", "Cut", WEBKIT_EDITING_COMMAND_CUT, "<Primary>x"},
    {PredefinedKind::Copy, "copy", "Copy", WEBKIT_EDITING_COMMAND_COPY, "<Primary>c"},
    {PredefinedKind::Paste, "paste", "Paste", WEBKIT_EDITING_COMMAND_PASTE, "<Primary>v"},
    {PredefinedKind::SelectAll, "select-all", "Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL,
     "<Primary>a"},
}};

constexpr const char* kQuitAccel = "<Primary>q";

using Activation = std::function<void(GVariant* parameter)>;

// Adds (or replaces) an application action running the closure; exceptions stay here.
void add_action(GtkApplication* application, const char* name, const GVariantType* parameter,
                Activation activate) {
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name, parameter));
  connect_owned(action.get(), "activate",
                [activate = std::move(activate)](GSimpleAction*, GVariant* value) {
                  try {
                    activate(value);
                  } catch (const std::exception& e) {
                    g_warning("menu action failed: %s", e.what());
                  }
                });
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
}

GtkWindow* active_window(GtkApplication* application) {
  if (GtkWindow* window = gtk_application_get_active_window(application)) return window;
  GList* windows = gtk_application_get_windows(application);
  return windows != nullptr ? GTK_WINDOW(windows->data) : nullptr;
}

WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GListPtr children(gtk_container_get_children(GTK_CONTAINER(widget)));
  WebKitWebView* found = nullptr;
  for (GList* child = children.get(); child != nullptr && found == nullptr; child = child->next) {
    found = find_web_view(GTK_WIDGET(child->data));
  }
  return found;
}

// The dialog of one menu bar's About item, made on first use and shown again after that. It
// goes with its item when the menu bar is replaced, so a new bar's About shows the new data.
class AboutDialog {
 public:
  explicit AboutDialog(AboutMetadata about) : about_(std::move(about)) {}
  AboutDialog(const AboutDialog&) = delete;
  AboutDialog& operator=(const AboutDialog&) = delete;
  ~AboutDialog() {
    if (dialog_ == nullptr) return;
    g_object_remove_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
    gtk_widget_destroy(dialog_);
  }

  void show(GtkWindow* parent) {
    if (dialog_ == nullptr) {
      dialog_ = gtk_about_dialog_new();
      g_object_add_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
      g_object_set(dialog_, "program-name",
                   about_.name ? about_.name->c_str() : g_get_application_name(), "version",
                   about_.version ? about_.version->c_str() : nullptr, nullptr);
      g_signal_connect(dialog_, "response", G_CALLBACK(gtk_widget_hide), nullptr);
      g_signal_connect(dialog_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    }
    gtk_window_set_transient_for(GTK_WINDOW(dialog_), parent);
    gtk_window_present(GTK_WINDOW(dialog_));
  }

 private:
  AboutMetadata about_;
  GtkWidget* dialog_ = nullptr;
};

std::string with_app_name(const char* format) {
  const char* name = g_get_application_name();
  return std::string(format) + " " + (name != nullptr ? name : "");
}

struct Placed {
  std::string label;
  std::string action;                 // detailed action name
  const char* shown_accel = nullptr;  // display only
};

// The item of a predefined kind, its action added; nothing for a separator.
Placed place_predefined(GtkApplication* application, const PredefinedMenuItem& item,
                        const MenuActions& actions) {
  switch (item.kind) {
    case PredefinedKind::About: {
      auto dialog = std::make_shared<AboutDialog>(item.about);
      add_action(application, "about", nullptr,
                 [application, dialog](GVariant*) { dialog->show(active_window(application)); });
      return {with_app_name("About"), "app.about"};
    }
    case PredefinedKind::Hide:
      add_action(application, "hide", nullptr, [application](GVariant*) {
        if (GtkWindow* window = active_window(application)) gtk_window_iconify(window);
      });
      return {with_app_name("Hide"), "app.hide"};
    case PredefinedKind::Quit: {
      auto quit = actions.quit;
      add_action(application, "quit", nullptr, [quit](GVariant*) {
        if (quit) quit();
      });
      const char* accels[] = {kQuitAccel, nullptr};
      gtk_application_set_accels_for_action(application, "app.quit", accels);
      return {with_app_name("Quit"), "app.quit"};
    }
    case PredefinedKind::Separator:
      return {};
    default:
      break;
  }
  for (const EditingItem& editing : kEditingItems) {
    if (editing.kind != item.kind) continue;
    const char* command = editing.command;
    add_action(application, editing.action, nullptr, [application, command](GVariant*) {
      GtkWindow* window = active_window(application);
      if (WebKitWebView* view = window ? find_web_view(GTK_WIDGET(window)) : nullptr) {
        webkit_web_view_execute_editing_command(view, command);
      }
    });
    return {editing.label, std::string("app.") + editing.action, editing.shown_accel};
  }
  return {};
}

void append(GMenu* section, const Placed& placed) {
  auto item = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(placed.label.c_str(), nullptr));
  g_menu_item_set_detailed_action(item.get(), placed.action.c_str());
  if (placed.shown_accel != nullptr) {
    g_menu_item_set_attribute(item.get(), "accel", "s", placed.shown_accel);
  }
  g_menu_append_item(section, item.get());
}

}  // namespace

Status install_menu_bar(GtkApplication* application, const Menu& menu, MenuActions actions) {
  // Accelerators of the menu bar being replaced.
  auto* previous =
      static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(application), kAccelsKey));
  if (previous != nullptr) {
    const char* cleared[] = {nullptr};
    for (const std::string& action : *previous) {
      gtk_application_set_accels_for_action(application, action.c_str(), cleared);
    }
  }
  auto accels = std::make_unique<std::vector<std::string>>();
  accels->push_back("app.quit");

  auto activate = std::move(actions.activate);
  add_action(application, kItemAction, G_VARIANT_TYPE_STRING, [activate](GVariant* id) {
    if (activate && id != nullptr) activate(g_variant_get_string(id, nullptr));
  });

  auto bar = GObjectPtr<GMenu>::adopt(g_menu_new());
  for (const Submenu& submenu : menu.submenus) {
    auto sub = GObjectPtr<GMenu>::adopt(g_menu_new());
    // Separators split the submenu into sections, which GTK draws with a line between.
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(sub.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      section = GObjectPtr<GMenu>::adopt(g_menu_new());
    };
    for (const MenuEntry& entry : submenu.entries) {
      if (const auto* own = std::get_if<MenuItem>(&entry)) {
        Placed placed{own->label, kDisabledAction};
        if (own->enabled && submenu.enabled) {
          GVariantPtr target(g_variant_ref_sink(g_variant_new_string(own->id.c_str())));
          GCharPtr detailed(g_action_print_detailed_name(
              (std::string("app.") + kItemAction).c_str(), target.get()));
          placed.action = detailed.get();
          if (own->accelerator) {
            const std::string name = accelerator_name(*own->accelerator);
            const char* keys[] = {name.c_str(), nullptr};
            gtk_application_set_accels_for_action(application, placed.action.c_str(), keys);
            accels->push_back(placed.action);
          }
        }
        append(section.get(), placed);
        continue;
      }
      const auto& predefined = std::get<PredefinedMenuItem>(entry);
      if (predefined.kind == PredefinedKind::Separator) {
        close_section();
        continue;
      }
      Placed placed = place_predefined(application, predefined, actions);
      if (!submenu.enabled) placed.action = kDisabledAction;
      append(section.get(), placed);
    }
    close_section();
    g_menu_append_submenu(bar.get(), submenu.title.c_str(), G_MENU_MODEL(sub.get()));
  }
  gtk_application_set_menubar(application, G_MENU_MODEL(bar.get()));
  // GTK also binds every "accel" attribute of a new menu bar as an application accelerator,
  // which would take the editing keys from the page: unbind them, the labels stay.
  const char* none[] = {nullptr};
  for (const EditingItem& editing : kEditingItems) {
    gtk_application_set_accels_for_action(application,
                                          (std::string("app.") + editing.action).c_str(), none);
  }
  // A window realised before the application had a menu bar only takes one up when the
  // shell's menu-bar setting changes: announce it so the existing windows draw the new bar.
  g_object_notify(G_OBJECT(gtk_settings_get_default()), "gtk-shell-shows-menubar");
  // The application keeps them until the next menu bar replaces them.
  g_object_set_data_full(G_OBJECT(application), kAccelsKey, accels.release(),
                         destroy_owned<std::vector<std::string>>);
  return {};
}

}  // namespace corlith
