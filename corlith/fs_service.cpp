/*
 * Builds the "fs" command service. read_file and read_text_file take the path as a JSON argument.
 * write_file and write_text_file take the bytes as the request body, with the path and options in
 * headers. Every path passes through checked_path, which rejects NUL bytes and lets the injected
 * check approve it against the request's scope ids before any file is touched. All four commands
 * share that one check.
 */
#include "corlith/fs_service.hpp"

#include <memory>
#include <utility>

#include "corlith/command_args.hpp"
#include "corlith/fs_scope.hpp"
#include "corlith/utf8.hpp"

namespace corlith {
namespace {

using Check =
    std::function<Result<std::string>(std::string_view, const std::vector<std::uint64_t>&)>;

// A NUL would cut the path short below the check; such a path is never valid.
Result<std::string> checked_path(const Check& check, const std::string& path,
                                 const CommandRequest& request) {
  if (path.find('\0') != std::string::npos) return fail("invalid path: contains a NUL byte");
  // An empty check function forbids every path, with the same text as a path outside the scope.
  if (!check) return fail(forbidden_path_text(path));
  // The check returns the path to use, and the file operation acts on that result, not on the
  // requested text.
  return check(path, request.scope_ids);
}

Status refuse_base_dir(const nlohmann::json& options) {
  // A baseDir that is absent or null passes; any other value, even an empty string, is refused.
  if (options.is_object() && options.contains("baseDir") && !options["baseDir"].is_null()) {
    return fail("base folders are not supported");
  }
  return {};
}

Result<std::string> read_path_arg(const CommandRequest& request) {
  auto args = json_args(request);
  if (!args) return std::move(args).take_error();
  if (auto it = (*args)->find("options"); it != (*args)->end()) {
    if (auto base = refuse_base_dir(*it); !base) return std::move(base).take_error();
  }
  return string_arg(**args, "path");
}

CommandReply read_command(const Check& check, const CommandRequest& request, bool as_text) {
  auto path = read_path_arg(request);
  if (!path) return CommandReply::error(path.error());
  auto target = checked_path(check, *path, request);
  if (!target) return CommandReply::error(target.error());
  auto bytes = read_whole_file(*target);
  if (!bytes) return CommandReply::error(bytes.error());
  // read_file returns the raw bytes. read_text_file returns text only after a UTF-8 check, and its
  // error names the requested path, not the checked one.
  if (!as_text) return CommandReply::bytes(std::move(*bytes));
  std::string text(bytes->begin(), bytes->end());
  if (!utf8_is_valid(text)) return CommandReply::error("file is not valid UTF-8 text: " + *path);
  return CommandReply::ok(std::move(text));
}

CommandReply write_command(const Check& check, const CommandRequest& request) {
  // Write commands need a raw request body; a request carrying JSON arguments has none and is
  // refused.
  const Bytes* data = request.raw();
  if (!data) {
    return CommandReply::error("invalid args for command " + request.key +
                               ": expected the file's bytes as the request body");
  }
  auto path = path_from_header(request.headers);
  if (!path) return CommandReply::error(path.error());
  auto options = write_options_from_header(request.headers);
  if (!options) return CommandReply::error(options.error());
  auto target = checked_path(check, *path, request);
  if (!target) return CommandReply::error(target.error());
  if (auto written = write_whole_file(*target, *data, *options); !written) {
    return CommandReply::error(written.error());
  }
  return CommandReply::ok();
}

}  // namespace

Result<std::string> path_from_header(const Headers& headers) {
  const std::string* header = find_header(headers, "path");
  if (!header) return fail("missing header: path");
  // The header is percent-encoded, so the NUL and UTF-8 checks run on the decoded path.
  auto path = percent_decode(*header);
  if (!path) return fail("invalid path header: " + path.error());
  if (path->find('\0') != std::string::npos) return fail("invalid path: contains a NUL byte");
  if (!utf8_is_valid(*path)) return fail("invalid path header: not valid UTF-8");
  return path;
}

Result<WriteOptions> write_options_from_header(const Headers& headers) {
  WriteOptions out;
  const std::string* header = find_header(headers, "options");
  if (!header) return out;
  auto options = nlohmann::json::parse(*header, nullptr, false);
  // A header that is not a JSON object, including one that fails to parse, also gives the defaults
  // instead of an error.
  if (!options.is_object()) return out;
  if (auto base = refuse_base_dir(options); !base) return std::move(base).take_error();
  auto append = bool_arg(options, "append", false);
  auto create = bool_arg(options, "create", true);
  auto create_new = bool_arg(options, "createNew", false);
  for (auto* field : {&append, &create, &create_new}) {
    if (!*field) return fail("invalid options header: " + field->error());
  }
  out.append = *append;
  out.create = *create;
  out.create_new = *create_new;
  return out;
}

CommandService make_fs_service(FsSeams seams) {
  // Moved into one shared_ptr, so each command's lambda copies a pointer, not the function.
  auto check = std::make_shared<Check>(std::move(seams.check_path));
  CommandService service{"fs", {}};
  service.commands.emplace("read_file", async_command([check](const CommandRequest& r) {
                             return read_command(*check, r, false);
                           }));
  service.commands.emplace("read_text_file", async_command([check](const CommandRequest& r) {
                             return read_command(*check, r, true);
                           }));
  // Both write commands use one handler. The body is written as bytes either way, and
  // write_text_file makes no UTF-8 check.
  for (const char* name : {"write_file", "write_text_file"}) {
    service.commands.emplace(
        name, async_command([check](const CommandRequest& r) { return write_command(*check, r); }));
  }
  return service;
}

}  // namespace corlith
