#include "corlith/services/fs_service.hpp"

#include <charconv>
#include <memory>
#include <utility>

#include "corlith/access/fs_scope.hpp"
#include "corlith/base/utf8.hpp"
#include "corlith/ipc/command_args.hpp"

namespace corlith {
namespace {

using Check =
    std::function<Result<std::string>(std::string_view, const std::vector<std::uint64_t>&)>;

// A NUL would cut the path short below the check; such a path is never valid.
Result<std::string> checked_path(const Check& check, const std::string& path,
                                 const CommandRequest& request) {
  if (path.find('\0') != std::string::npos) return fail("invalid path: contains a NUL byte");
  if (!check) return fail(forbidden_path_text(path));
  return check(path, request.scope_ids);
}

Status refuse_base_dir(const nlohmann::json& options) {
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
  if (!as_text) return CommandReply::bytes(std::move(*bytes));
  std::string text(bytes->begin(), bytes->end());
  if (!utf8_is_valid(text)) return CommandReply::error("file is not valid UTF-8 text: " + *path);
  return CommandReply::ok(std::move(text));
}

CommandReply write_command(const Check& check, const CommandRequest& request) {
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

CommandReply open_command(const Check& check, ResourceTable& resources,
                          const CommandRequest& request) {
  auto args = json_args(request);
  if (!args) return CommandReply::error(args.error());
  auto path = string_arg(**args, "path");
  if (!path) return CommandReply::error(path.error());
  auto it = (*args)->find("options");
  auto options = open_options_from_json(it == (*args)->end() ? nullptr : &*it);
  if (!options) return CommandReply::error(options.error());
  auto target = checked_path(check, *path, request);
  if (!target) return CommandReply::error(target.error());
  auto file = open_file(*target, *options);
  if (!file) return CommandReply::error(file.error());
  return CommandReply::ok(resources.add(request.webview_label, std::move(*file)));
}

CommandReply write_to_command(ResourceTable& resources, const CommandRequest& request) {
  const Bytes* data = request.raw();
  if (!data) {
    return CommandReply::error("invalid args for command " + request.key +
                               ": expected the bytes as the request body");
  }
  auto id = resource_id_from_header(request.headers);
  if (!id) return CommandReply::error(id.error());
  auto resource = resources.get(request.webview_label, *id);
  if (!resource) return CommandReply::error(resource.error());
  auto file = std::dynamic_pointer_cast<OpenFile>(*resource);
  if (!file) return CommandReply::error(invalid_resource_text(*id));
  auto written = file->write(*data);
  if (!written) return CommandReply::error(written.error());
  return CommandReply::ok(*written);
}

}  // namespace

Result<OpenOptions> open_options_from_json(const nlohmann::json* options) {
  OpenOptions out;
  if (!options || options->is_null()) return out;
  if (!options->is_object()) return fail("invalid type for key options: expected an object");
  if (auto base = refuse_base_dir(*options); !base) return std::move(base).take_error();
  auto read = bool_arg(*options, "read", false);
  auto write = bool_arg(*options, "write", false);
  auto append = bool_arg(*options, "append", false);
  auto truncate = bool_arg(*options, "truncate", false);
  auto create = bool_arg(*options, "create", false);
  auto create_new = bool_arg(*options, "createNew", false);
  for (auto* field : {&read, &write, &append, &truncate, &create, &create_new}) {
    if (!*field) return fail("invalid open options: " + field->error());
  }
  // Nothing here reads through a handle, so none is opened for it.
  if (*read) return fail("invalid open options: files open for writing only");
  out.write = *write;
  out.append = *append;
  out.truncate = *truncate;
  out.create = *create;
  out.create_new = *create_new;
  return out;
}

Result<std::uint64_t> resource_id_from_header(const Headers& headers) {
  const std::string* header = find_header(headers, "rid");
  if (!header) return fail("missing header: rid");
  std::uint64_t id = 0;
  const char* end = header->data() + header->size();
  auto [at, ec] = std::from_chars(header->data(), end, id);
  if (ec != std::errc() || at != end) {
    return fail("invalid rid header: expected a resource id");
  }
  return id;
}

Result<std::string> path_from_header(const Headers& headers) {
  const std::string* header = find_header(headers, "path");
  if (!header) return fail("missing header: path");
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
  auto check = std::make_shared<Check>(std::move(seams.check_path));
  CommandService service{"fs", {}};
  service.commands.emplace("read_file", async_command([check](const CommandRequest& r) {
                             return read_command(*check, r, false);
                           }));
  service.commands.emplace("read_text_file", async_command([check](const CommandRequest& r) {
                             return read_command(*check, r, true);
                           }));
  for (const char* name : {"write_file", "write_text_file"}) {
    service.commands.emplace(
        name, async_command([check](const CommandRequest& r) { return write_command(*check, r); }));
  }
  if (std::shared_ptr<ResourceTable> resources = seams.resources) {
    service.commands.emplace("open", async_command([check, resources](const CommandRequest& r) {
                               return open_command(*check, *resources, r);
                             }));
    service.commands.emplace("write", async_command([resources](const CommandRequest& r) {
                               return write_to_command(*resources, r);
                             }));
  }
  return service;
}

}  // namespace corlith
