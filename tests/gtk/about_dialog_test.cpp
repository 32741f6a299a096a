// The About item of the GTK menu bar opens the about dialog with the data it was given.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "corlith/gtk/menu.hpp"
#include "src/app_menu.hpp"

namespace {

// The visible labels of the dialog, its internal children included.
void collect_labels(GtkWidget* widget, std::vector<std::string>& texts) {
  // Only visible labels are collected, so a hidden label that holds the version would not satisfy
  // the check at the end of the test.
  if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) {
    texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  }
  if (GTK_IS_CONTAINER(widget)) {
    // gtk_container_forall also visits internal children, which gtk_container_foreach skips; the
    // lambda captures nothing, so it converts to a plain GtkCallback, and the vector travels
    // through the gpointer.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          collect_labels(child, *static_cast<std::vector<std::string>*>(data));
        },
        &texts);
  }
}

// Keeps the last visible about dialog among the toplevels and returns nullptr when none is shown;
// only the list itself is freed, because it does not hold references to the windows.
GtkAboutDialog* shown_about_dialog() {
  GtkAboutDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_ABOUT_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_ABOUT_DIALOG(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

TEST(AboutItem, TheDialogShowsTheNameAndVersionItIsGiven) {
  // Without a display the test stops here instead of failing inside the GTK calls below.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  g_set_application_name("Orrendal Tracel");
  struct Case {
    const char* name;
    corlith::Menu menu;
    const char* version;  // nullptr: none shown
  };
  // Builds a bar whose only submenu holds only the predefined About item, so these cases differ in
  // nothing but the about metadata.
  auto about_only = [](corlith::AboutMetadata about) {
    return corlith::build_menu({corlith::build_submenu(
        "Orrendal Tracel", true,
        {corlith::build_predefined_menu_item(corlith::PredefinedKind::About, std::move(about))})});
  };
  Case cases[] = {
      {"the shell's menu bar", *tracel::build_app_menu(), "0.1.0"},
      {"another version", about_only({"Orrendal Tracel", "7.8.9-rc.1"}), "7.8.9-rc.1"},
      {"no version", about_only({"Orrendal Tracel", std::nullopt}), nullptr},
  };
  GtkApplication* application =
      gtk_application_new("com.orrendal.tracel.about-test", G_APPLICATION_NON_UNIQUE);
  // Actions can be activated on the application only once it is registered;
  // G_APPLICATION_NON_UNIQUE keeps registration from seeking a primary instance.
  ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
  // Each case replaces the menu bar: its About must show the new bar's data.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(corlith::install_menu_bar(application, c.menu, {}).ok());
    // The About item is reached through the application action named "about" that the newly
    // installed bar provides.
    g_action_group_activate_action(G_ACTION_GROUP(application), "about", nullptr);
    GtkAboutDialog* dialog = shown_about_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_about_dialog_get_program_name(dialog), "Orrendal Tracel");
    // EXPECT_STREQ counts two nullptrs as equal, so the "no version" case requires that the dialog
    // has no version set.
    EXPECT_STREQ(gtk_about_dialog_get_version(dialog), c.version);
    if (c.version != nullptr) {
      std::vector<std::string> labels;
      collect_labels(GTK_WIDGET(dialog), labels);
      // The label search checks that the version is actually displayed, and not only stored in the
      // dialog's property.
      EXPECT_NE(std::find(labels.begin(), labels.end(), c.version), labels.end())
          << "not among the dialog's labels";
    }
    // shown_about_dialog looks only at visible dialogs, so hiding this one keeps the next case
    // from finding it.
    gtk_widget_hide(GTK_WIDGET(dialog));
  }
  g_object_unref(application);
}

}  // namespace
