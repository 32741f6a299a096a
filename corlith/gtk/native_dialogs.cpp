/*
 * Shows GTK file and message dialogs and reports each dialog's answer through a callback. For a
 * file dialog, the request sets the chooser action, the filters and the starting folder or name.
 * The response handler owns both the dialog and the callback: it gathers the picked paths, drops
 * the dialog on a later main-loop turn and calls `done` at most once. A message dialog is
 * destroyed inside its response handler, and its callback then gets whether OK was pressed.
 */
#include "corlith/gtk/native_dialogs.hpp"

#include <glib/gstdio.h>

#include <utility>

#include "corlith/core/main_thread.hpp"
#include "corlith/gtk/gobject_ptr.hpp"
#include "corlith/gtk/signals.hpp"

namespace corlith {
namespace {

using FileDone = std::function<void(std::vector<std::string>)>;
using MessageDone = std::function<void(bool)>;

bool is_directory(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // Each extension becomes one case-blind glob, so a filter named "Images" with "png" and
      // "jpg" matches "A.PNG" as well as "b.jpg".
      gtk_file_filter_add_pattern(gtk_filter, case_blind_pattern(extension).c_str());
    }
    // The filter keeps the order given, so the first entry of `filters` is the one the chooser
    // selects first.
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

void apply_default_path(GtkFileChooser* chooser, const FileDialogRequest& request) {
  // An absent or empty default path leaves the chooser at its own starting place.
  if (!request.default_path || request.default_path->empty()) return;
  const std::string& path = *request.default_path;
  // A save's default path is a bare name: only proposed, never looked up as a folder.
  if (request.kind == FileDialogRequest::Kind::save) {
    gtk_file_chooser_set_current_name(chooser, path.c_str());
    return;
  }
  // An existing folder is opened as it is, and no file in it is selected.
  if (is_directory(path)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  // The slash test keeps a bare name such as "a.txt" from opening the current directory, since its
  // dirname is "." and that is always a directory. For "/home/u/a.txt", the folder "/home/u" is
  // opened and "a.txt" is selected only if it exists.
  const bool has_folder = path.find('/') != std::string::npos && is_directory(folder.get());
  if (has_folder) gtk_file_chooser_set_current_folder(chooser, folder.get());
  if (has_folder && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  }
}

std::vector<std::string> picked_files(GtkFileChooser* chooser) {
  std::vector<std::string> picked;
  // The chooser's list of names is freed by `names`; each name is copied into `picked` first. In
  // folder mode these are the chosen folders.
  GStringSListPtr names(gtk_file_chooser_get_filenames(chooser));
  for (GSList* at = names.get(); at != nullptr; at = at->next) {
    picked.emplace_back(static_cast<const char*>(at->data));
  }
  return picked;
}

}  // namespace

std::string case_blind_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    // Only letters differ between their two cases. For example, "mp3" gives "*.[mM][pP]3" and an
    // empty extension gives "*.". Bytes outside ASCII are copied unchanged.
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void show_native_file_dialog(GtkWindow* parent, const FileDialogRequest& request, FileDone done) {
  assert_main_thread("show_native_file_dialog");
  const bool save = request.kind == FileDialogRequest::Kind::save;
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = request.title.value_or(save ? "Save File" : "Open File");
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), parent, action,
                                                             save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // Overwrite confirmation exists only for saving, and multiple selection only for opening files
  // or folders.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!save) gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  add_filters(chooser, request.filters);
  apply_default_path(chooser, request);
  // The handler holds the dialog's one reference, and answers once.
  auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(native);
  connect_owned(native, "response",
                [dialog, done = std::move(done)](GtkNativeDialog* self, gint response) mutable {
                  // After the first response has emptied `done`, any later response does nothing.
                  if (!done) return;
                  // Every other answer (Cancel, Escape, closed) is a cancel.
                  std::vector<std::string> picked;
                  if (response == GTK_RESPONSE_ACCEPT)
                    picked = picked_files(GTK_FILE_CHOOSER(self));
                  FileDone call = std::exchange(done, nullptr);
                  // Released once GTK has finished with the response.
                  queue_on_main_thread([released = std::exchange(dialog, {})] {});
                  call(std::move(picked));
                });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void show_native_message_dialog(GtkWindow* parent, const MessageDialogRequest& request,
                                MessageDone done) {
  assert_main_thread("show_native_message_dialog");
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GTK_DIALOG_MODAL, request.confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      request.confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", request.message.c_str());
  if (request.title) gtk_window_set_title(GTK_WINDOW(dialog), request.title->c_str());
  connect_owned(dialog, "response",
                [done = std::move(done)](GtkDialog* self, gint response) mutable {
                  MessageDone call = std::move(done);
                  // `done` was moved into `call` beforehand, so it still runs once the dialog is
                  // gone. A dialog closed from the window manager answers with something other
                  // than OK, so it counts as false.
                  gtk_widget_destroy(GTK_WIDGET(self));  // frees this handler, once it returns
                  call(response == GTK_RESPONSE_OK);
                });
  gtk_widget_show(dialog);
}

}  // namespace corlith
