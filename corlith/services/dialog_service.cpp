/*
 * Turns the page's dialog arguments into file and message dialog requests, and wraps them as sync
 * commands. Each command asserts the main thread, shows a panel through the DialogSeams callbacks
 * and replies only when that callback fires. For file panels, every picked path is added to the
 * runtime scope as an exact path before the reply goes out. The reply is null, one path or a list,
 * depending on the kind and on multiple.
 */
#include "corlith/services/dialog_service.hpp"

#include <utility>

#include "corlith/core/main_thread.hpp"
#include "corlith/ipc/command_args.hpp"

namespace corlith {
namespace {

// `what` names the key in error texts. An empty array yields an empty list, and the first
// non-string item fails the whole list.
Result<std::vector<std::string>> string_list(const nlohmann::json& value, std::string_view what) {
  if (!value.is_array())
    return fail("invalid type for key " + std::string(what) + ": expected a list");
  std::vector<std::string> out;
  for (const nlohmann::json& item : value) {
    if (!item.is_string()) {
      return fail("invalid type for key " + std::string(what) + ": expected a list of strings");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<DialogFilter>> filters_of(const nlohmann::json& options) {
  std::vector<DialogFilter> filters;
  auto it = options.find("filters");
  // An absent or null filters key means no filters. For example, [{name: "Images", extensions:
  // ["png"]}] gives one filter.
  if (it == options.end() || it->is_null()) return filters;
  if (!it->is_array()) return fail("invalid type for key filters: expected a list");
  for (const nlohmann::json& entry : *it) {
    if (!entry.is_object()) return fail("invalid type for key filters: expected a list of objects");
    auto name = string_arg(entry, "name");
    if (!name) return std::move(name).take_error();
    auto ext = entry.find("extensions");
    // extensions must be present in every filter entry, even as an empty list.
    if (ext == entry.end()) return fail("missing required key extensions");
    auto extensions = string_list(*ext, "extensions");
    if (!extensions) return std::move(extensions).take_error();
    filters.push_back(DialogFilter{std::move(*name), std::move(*extensions)});
  }
  return filters;
}

Result<const nlohmann::json*> options_of(const nlohmann::json& args) {
  // The static empty object gives a stable address to return when options are absent or null, so a
  // success always carries a non-null pointer.
  static const nlohmann::json empty = nlohmann::json::object();
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return &empty;
  if (!it->is_object()) return fail("invalid type for key options: expected an object");
  return &*it;
}

// A save panel is offered the page's name without its folders, so it opens where it would
// by itself rather than in a folder the page chose (or one relative to the working folder).
std::optional<std::string> bare_file_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // For example, "/home/u/notes.txt" gives "notes.txt", and a name without a slash is kept whole.
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // "docs/" leaves an empty name, and "a/.." leaves ".."; both give nullopt, which drops the
  // save's default path.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

Command file_command(DialogSeams seams, FileDialogRequest::Kind kind) {
  return {CommandMode::sync, [seams = std::move(seams), kind](CommandRequest request, Reply reply) {
            // Panels are shown on the main thread, which this sync command asserts it is on.
            assert_main_thread(request.key);
            auto args = json_args(request);
            if (!args) return reply.send(CommandReply::error(args.error()));
            auto dialog = file_dialog_request(**args, kind);
            if (!dialog) return reply.send(CommandReply::error(dialog.error()));
            // A copy goes to show_file, while the original stays in the completion so
            // file_dialog_result can read kind and multiple.
            FileDialogRequest shown = *dialog;
            seams.show_file(
                request.window_label, std::move(shown),
                [scope = seams.scope, dialog = *dialog, reply](std::vector<std::string> picked) {
                  // Admitted before the page can ask to touch them.
                  for (const std::string& path : picked) scope->allow_exact_path(path);
                  // The reply is sent only after every picked path has been allowed, so the page
                  // never receives a path it cannot yet use.
                  reply.send(CommandReply::ok(file_dialog_result(dialog, picked)));
                });
          }};
}

Command message_command(DialogSeams seams, bool confirm) {
  return {
      CommandMode::sync, [seams = std::move(seams), confirm](CommandRequest request, Reply reply) {
        assert_main_thread(request.key);
        auto args = json_args(request);
        if (!args) return reply.send(CommandReply::error(args.error()));
        auto message = message_dialog_request(**args, confirm);
        if (!message) return reply.send(CommandReply::error(message.error()));
        seams.show_message(request.window_label, std::move(*message), [reply, confirm](bool ok) {
          // A plain message replies with an empty ok whichever button was pressed; confirm replies
          // with the boolean.
          reply.send(confirm ? CommandReply::ok(ok) : CommandReply::ok());
        });
      }};
}

}  // namespace

Result<FileDialogRequest> file_dialog_request(const nlohmann::json& args,
                                              FileDialogRequest::Kind kind) {
  auto options = options_of(args);
  if (!options) return std::move(options).take_error();
  const nlohmann::json& o = **options;
  FileDialogRequest request;
  request.kind = kind;
  auto title = optional_string_arg(o, "title");
  if (!title) return std::move(title).take_error();
  request.title = std::move(*title);
  auto default_path = optional_string_arg(o, "defaultPath");
  if (!default_path) return std::move(default_path).take_error();
  request.default_path = std::move(*default_path);
  // Only a save trims default_path; an open keeps the page's full path.
  if (kind == FileDialogRequest::Kind::save && request.default_path) {
    request.default_path = bare_file_name(*request.default_path);
  }
  auto filters = filters_of(o);
  if (!filters) return std::move(filters).take_error();
  request.filters = std::move(*filters);
  // multiple and directory are read only for open; for a save they stay as FileDialogRequest
  // initialises them.
  if (kind == FileDialogRequest::Kind::open) {
    auto multiple = bool_arg(o, "multiple", false);
    if (!multiple) return std::move(multiple).take_error();
    auto directory = bool_arg(o, "directory", false);
    if (!directory) return std::move(directory).take_error();
    request.multiple = *multiple;
    request.directory = *directory;
  }
  return request;
}

Result<MessageDialogRequest> message_dialog_request(const nlohmann::json& args, bool confirm) {
  auto message = string_arg(args, "message");
  if (!message) return std::move(message).take_error();
  auto title = optional_string_arg(args, "title");
  if (!title) return std::move(title).take_error();
  return MessageDialogRequest{std::move(*message), std::move(*title), confirm};
}

nlohmann::json file_dialog_result(const FileDialogRequest& request,
                                  const std::vector<std::string>& picked) {
  // An empty pick means cancelled and gives null, even for a multiple open.
  if (picked.empty()) return nullptr;
  if (request.kind == FileDialogRequest::Kind::open && request.multiple) return picked;
  // A single-result kind returns only the first path, e.g. ["/a", "/b"] gives "/a".
  return picked.front();
}

CommandService make_dialog_service(DialogSeams seams) {
  // Each command gets its own copy of seams, and all copies share one scope pointer.
  CommandService service{"dialog", {}};
  service.commands.emplace("open", file_command(seams, FileDialogRequest::Kind::open));
  service.commands.emplace("save", file_command(seams, FileDialogRequest::Kind::save));
  service.commands.emplace("message", message_command(seams, false));
  service.commands.emplace("confirm", message_command(seams, true));
  return service;
}

}  // namespace corlith
