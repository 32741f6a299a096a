#include "corlith/gtk/native_dialogs.hpp"

#include <glib/gstdio.h>

#include <utility>

#include "corlith/core/main_thread.hpp"
#include "corlith/gtk/gobject_ptr.hpp"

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
      gtk_file_filter_add_pattern(gtk_filter, case_blind_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

void apply_default_path(GtkFileChooser* chooser, const FileDialogRequest& request) {
  if (!request.default_path || request.default_path->empty()) return;
  const std::string& path = *request.default_path;
  // A save's default path is a bare name: only proposed, never looked up as a folder.
  if (request.kind == FileDialogRequest::Kind::save) {
    gtk_file_chooser_set_current_name(chooser, path.c_str());
    return;
  }
  if (is_directory(path)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  const bool has_folder = path.find('/') != std::string::npos && is_directory(folder.get());
  if (has_folder) gtk_file_chooser_set_current_folder(chooser, folder.get());
  if (has_folder && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  }
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::vector<std::string> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* at = names; at != nullptr; at = at->next) {
      picked.emplace_back(static_cast<const char*>(at->data));
    }
    g_slist_free_full(names, g_free);
  }
  // Every other answer (Cancel, Escape, closed) is a cancel.
  auto* done = static_cast<FileDone*>(data);
  FileDone call = std::move(*done);
  delete done;
  g_signal_handlers_disconnect_by_data(dialog, data);
  // Released once GTK has finished with the response.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer native) -> gboolean {
        g_object_unref(native);
        return G_SOURCE_REMOVE;
      },
      dialog, nullptr);
  call(std::move(picked));
}

}  // namespace

std::string case_blind_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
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
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!save) gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  add_filters(chooser, request.filters);
  apply_default_path(chooser, request);
  // The dialog's own reference is dropped in the response handler.
  g_signal_connect(native, "response", G_CALLBACK(on_file_response), new FileDone(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void show_native_message_dialog(GtkWindow* parent, const MessageDialogRequest& request,
                                MessageDone done) {
  assert_main_thread("show_native_message_dialog");
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GTK_DIALOG_MODAL, request.confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      request.confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", request.message.c_str());
  if (request.title) gtk_window_set_title(GTK_WINDOW(dialog), request.title->c_str());
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        MessageDone call = std::move(*static_cast<MessageDone*>(data));
        gtk_widget_destroy(GTK_WIDGET(self));  // frees `data` through the destroy notify
        call(response == GTK_RESPONSE_OK);
      }),
      new MessageDone(std::move(done)),
      [](gpointer data, GClosure*) { delete static_cast<MessageDone*>(data); }, G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

}  // namespace corlith
