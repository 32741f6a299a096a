#include "corlith/services/dialog_service.hpp"

#include <utility>

#include "corlith/core/main_thread.hpp"
#include "corlith/ipc/command_args.hpp"

namespace corlith {
namespace {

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
  if (it == options.end() || it->is_null()) return filters;
  if (!it->is_array()) return fail("invalid type for key filters: expected a list");
  for (const nlohmann::json& entry : *it) {
    if (!entry.is_object()) return fail("invalid type for key filters: expected a list of objects");
    auto name = TRY(string_arg(entry, "name"));
    auto ext = entry.find("extensions");
    if (ext == entry.end()) return fail("missing required key extensions");
    auto extensions = TRY(string_list(*ext, "extensions"));
    filters.push_back(DialogFilter{std::move(name), std::move(extensions)});
  }
  return filters;
}

Result<const nlohmann::json*> options_of(const nlohmann::json& args) {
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
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

Command file_command(DialogSeams seams, FileDialogRequest::Kind kind) {
  return deferred_command([seams = std::move(seams), kind](const CommandRequest& request,
                                                           const Reply& reply) -> Status {
    assert_main_thread(request.key);
    auto args = TRY(json_args(request));
    FileDialogRequest dialog = TRY(file_dialog_request(*args, kind));
    seams.show_file(request.window_label, dialog,
                    [scope = seams.scope, dialog, reply](std::vector<std::string> picked) {
                      // Admitted before the page can ask to touch them.
                      for (const std::string& path : picked) scope->allow_exact_path(path);
                      reply.send(CommandReply::ok(file_dialog_result(dialog, picked)));
                    });
    return {};
  });
}

Command message_command(DialogSeams seams, bool confirm) {
  return deferred_command([seams = std::move(seams), confirm](const CommandRequest& request,
                                                              const Reply& reply) -> Status {
    assert_main_thread(request.key);
    auto args = TRY(json_args(request));
    MessageDialogRequest message = TRY(message_dialog_request(*args, confirm));
    seams.show_message(request.window_label, std::move(message), [reply, confirm](bool ok) {
      reply.send(confirm ? CommandReply::ok(ok) : CommandReply::ok());
    });
    return {};
  });
}

}  // namespace

Result<FileDialogRequest> file_dialog_request(const nlohmann::json& args,
                                              FileDialogRequest::Kind kind) {
  auto options = TRY(options_of(args));
  const nlohmann::json& o = *options;
  FileDialogRequest request;
  request.kind = kind;
  request.title = TRY(optional_string_arg(o, "title"));
  request.default_path = TRY(optional_string_arg(o, "defaultPath"));
  if (kind == FileDialogRequest::Kind::save && request.default_path) {
    request.default_path = bare_file_name(*request.default_path);
  }
  request.filters = TRY(filters_of(o));
  if (kind == FileDialogRequest::Kind::open) {
    request.multiple = TRY(bool_arg(o, "multiple", false));
    request.directory = TRY(bool_arg(o, "directory", false));
  }
  return request;
}

Result<MessageDialogRequest> message_dialog_request(const nlohmann::json& args, bool confirm) {
  auto message = TRY(string_arg(args, "message"));
  auto title = TRY(optional_string_arg(args, "title"));
  return MessageDialogRequest{std::move(message), std::move(title), confirm};
}

nlohmann::json file_dialog_result(const FileDialogRequest& request,
                                  const std::vector<std::string>& picked) {
  if (picked.empty()) return nullptr;
  if (request.kind == FileDialogRequest::Kind::open && request.multiple) return picked;
  return picked.front();
}

CommandTable dialog_commands(DialogSeams seams) {
  CommandTable commands;
  commands.emplace("open", file_command(seams, FileDialogRequest::Kind::open));
  commands.emplace("save", file_command(seams, FileDialogRequest::Kind::save));
  commands.emplace("message", message_command(seams, false));
  commands.emplace("confirm", message_command(seams, true));
  return commands;
}

}  // namespace corlith
