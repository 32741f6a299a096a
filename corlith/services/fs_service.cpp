#include "corlith/services/fs_service.hpp"

#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <utility>

#include "corlith/access/fs_scope.hpp"
#include "corlith/base/utf8.hpp"
#include "corlith/ipc/command_args.hpp"
#include "corlith/ipc/ipc_parts.hpp"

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

// The new content of a file, its parts written straight into the file's staged replacement.
class StagedSink : public PartSink {
 public:
  StagedSink(StagedFile staged, std::string path)
      : staged_(std::move(staged)), path_(std::move(path)) {}
  Status write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    if (!pwrite_all(staged_.fd(), data, size, static_cast<off_t>(offset))) {
      return os_error("failed to write", path_, errno);
    }
    return {};
  }
  void discard() noexcept override {
    std::lock_guard lock(mutex_);
    staged_.discard();
  }
  Status commit() {
    std::lock_guard lock(mutex_);
    return staged_.commit();
  }

 private:
  std::mutex mutex_;
  StagedFile staged_;
  std::string path_;
};

struct WriteTarget {
  std::string path;
  WriteOptions options;
};

Result<WriteTarget> write_target_of(const Check& check, const CommandRequest& request) {
  auto path = path_from_header(request.headers);
  if (!path) return std::move(path).take_error();
  auto options = write_options_from_header(request.headers);
  if (!options) return std::move(options).take_error();
  auto target = checked_path(check, *path, request);
  if (!target) return std::move(target).take_error();
  return WriteTarget{std::move(*target), *options};
}

// A file's new content in parts goes to a temporary file beside it; where the file must be
// written in place instead, the parts are joined in memory and the command writes them.
Result<std::shared_ptr<PartSink>> open_write_sink(const Check& check, const CommandRequest& request,
                                                  std::uint64_t total) {
  auto target = write_target_of(check, request);
  if (!target) return std::move(target).take_error();
  auto staged = StagedFile::open(target->path, target->options);
  if (!staged) return std::move(staged).take_error();
  if (!*staged) return std::shared_ptr<PartSink>(std::make_shared<PartBuffer>(total));
  return std::shared_ptr<PartSink>(
      std::make_shared<StagedSink>(std::move(**staged), std::move(target->path)));
}

CommandReply write_command(const Check& check, const CommandRequest& request) {
  if (PartSink* sunk = request.sunk()) {
    auto* staged = dynamic_cast<StagedSink*>(sunk);
    if (!staged) return CommandReply::error("invalid args for command " + request.key);
    if (auto committed = staged->commit(); !committed) {
      return CommandReply::error(committed.error());
    }
    return CommandReply::ok();
  }
  const Bytes* data = request.raw();
  if (!data) {
    return CommandReply::error("invalid args for command " + request.key +
                               ": expected the file's bytes as the request body");
  }
  auto target = write_target_of(check, request);
  if (!target) return CommandReply::error(target.error());
  if (auto written = write_whole_file(target->path, *data, target->options); !written) {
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
  const std::string* path = find_header(headers, kPathHeader);
  if (!path) return fail("missing header: path");
  if (path->find('\0') != std::string::npos) return fail("invalid path: contains a NUL byte");
  return *path;
}

Result<WriteOptions> write_options_from_header(const Headers& headers) {
  WriteOptions out;
  const std::string* header = find_header(headers, kOptionsHeader);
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
    Command write =
        async_command([check](const CommandRequest& r) { return write_command(*check, r); });
    write.open_sink = [check](const CommandRequest& r, std::uint64_t total) {
      return open_write_sink(*check, r, total);
    };
    service.commands.emplace(name, std::move(write));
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
