#pragma once
// The dialog service's page commands: open and save (native file panels), message and
// confirm. Every path the user picks joins the file service's run-time scope before the
// page hears of it.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "corlith/access/fs_scope.hpp"
#include "corlith/base/result.hpp"
#include "corlith/core/dialog_requests.hpp"
#include "corlith/ipc/dispatch.hpp"

namespace corlith {

// `done` runs once on the main thread with the picked paths; none: cancelled.
using FileDialogShow = std::function<void(const std::string& window_label, FileDialogRequest,
                                          std::function<void(std::vector<std::string>)> done)>;
// `done` runs once on the main thread: true for OK.
using MessageDialogShow = std::function<void(const std::string& window_label, MessageDialogRequest,
                                             std::function<void(bool)> done)>;

struct DialogSeams {
  FileDialogShow show_file;        // main thread
  MessageDialogShow show_message;  // main thread
  std::shared_ptr<FsRuntimeScope> scope;
};

// Service "dialog"; its commands run on the main thread and answer when the panel closes.
CommandService make_dialog_service(DialogSeams seams);

// The command's arguments {options: {...}}; absent options give the defaults. A save's
// default path keeps only its file name.
Result<FileDialogRequest> file_dialog_request(const nlohmann::json& args,
                                              FileDialogRequest::Kind kind);
Result<MessageDialogRequest> message_dialog_request(const nlohmann::json& args, bool confirm);

// What the page gets: null when cancelled; a list for a multiple open; else one path.
nlohmann::json file_dialog_result(const FileDialogRequest& request,
                                  const std::vector<std::string>& picked);

}  // namespace corlith
