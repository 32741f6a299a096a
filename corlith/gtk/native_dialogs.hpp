#pragma once
// Native file and message dialogs over a window.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "corlith/core/dialog_requests.hpp"

namespace corlith {

// Main thread. `done` runs once with the picked paths, none when the user cancelled
// (Cancel, Escape or closing the dialog). `parent` may be null.
void show_native_file_dialog(GtkWindow* parent, const FileDialogRequest& request,
                             std::function<void(std::vector<std::string>)> done);

// Main thread. `done` runs once: true for OK.
void show_native_message_dialog(GtkWindow* parent, const MessageDialogRequest& request,
                                std::function<void(bool)> done);

// "*.[pP][nN][gG]": the file chooser's patterns are case-sensitive, extensions are not.
std::string case_blind_pattern(const std::string& extension);

}  // namespace corlith
