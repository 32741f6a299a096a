/*
 * Builds the file service's page commands on top of a path check. read_file and read_text_file
 * read a whole checked file. write_file and write_text_file take content either as one raw body or
 * as parts streamed into a sink opened earlier. When a resource table is given, open and write
 * work with file handles kept per web view. Every page path goes through checked_path, which
 * refuses NUL bytes and an absent check before it calls check with the request's scopes, and a
 * baseDir option is refused wherever options are read.
 */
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

using Check = decltype(FsSeams::check_path);

// A NUL would cut the path short below the check; such a path is never valid.
Result<std::string> checked_path(const Check& check, const std::string& path,
                                 const CommandRequest& request) {
  if (path.find('\0') != std::string::npos) return fail("invalid path: contains a NUL byte");
  // With no check configured, every path is refused.
  if (!check) return fail(forbidden_path_text(path));
  return check(path, request.scopes);
}

Status refuse_base_dir(const nlohmann::json& options) {
  // Reading options["baseDir"] on the const json is only done after contains has confirmed the
  // key.
  if (options.is_object() && options.contains("baseDir") && !options["baseDir"].is_null()) {
    return fail("base folders are not supported");
  }
  return {};
}

Result<std::string> read_path_arg(const CommandRequest& request) {
  auto args = TRY(json_args(request));
  // options is optional, and only a baseDir inside it is looked at here.
  if (auto it = args->find("options"); it != args->end()) {
    TRY(refuse_base_dir(*it));
  }
  return string_arg(*args, "path");
}

Result<CommandReply> read_command(const Check& check, const CommandRequest& request, bool as_text) {
  auto path = TRY(read_path_arg(request));
  auto target = TRY(checked_path(check, path, request));
  auto bytes = TRY(read_whole_file(target));
  // read_file returns raw bytes unchanged.
  if (!as_text) return CommandReply::bytes(std::move(bytes));
  std::string text(bytes.begin(), bytes.end());
  // read_text_file fails on invalid UTF-8 rather than replacing bytes, and the error names the
  // page's path, not the checked one.
  if (!utf8_is_valid(text)) return fail("file is not valid UTF-8 text: " + path);
  return CommandReply::ok(std::move(text));
}

// The new content of a file, its parts written straight into the file's staged replacement.
class StagedSink : public PartSink {
 public:
  StagedSink(StagedFile staged, std::string path)
      : staged_(std::move(staged)), path_(std::move(path)) {}
  Status write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    // Each write, discard and commit holds the mutex so they never interleave. Writing at the
    // part's offset means parts need not arrive in order.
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
  // Path and options travel in headers, because the body carries the file's content.
  auto path = TRY(path_from_header(request.headers));
  auto options = TRY(write_options_from_header(request.headers));
  auto target = TRY(checked_path(check, path, request));
  return WriteTarget{std::move(target), options};
}

// A file's new content in parts goes to a temporary file beside it; where the file must be
// written in place instead, the parts are joined in memory and the command writes them.
Result<std::shared_ptr<PartSink>> open_write_sink(const Check& check, const CommandRequest& request,
                                                  std::uint64_t total) {
  auto target = TRY(write_target_of(check, request));
  auto staged = TRY(StagedFile::open(target.path, target.options));
  // An empty optional from StagedFile::open selects the in-memory PartBuffer, sized by total,
  // instead of a staged file.
  if (!staged) return std::shared_ptr<PartSink>(std::make_shared<PartBuffer>(total));
  return std::shared_ptr<PartSink>(
      std::make_shared<StagedSink>(std::move(*staged), std::move(target.path)));
}

Result<CommandReply> write_command(const Check& check, const CommandRequest& request) {
  // A staged sink's parts are already in the temporary file, and its path was checked when the
  // sink was opened; commit puts the file in place.
  if (PartSink* sunk = request.sunk()) {
    auto* staged = dynamic_cast<StagedSink*>(sunk);
    if (!staged) return fail("invalid args for command " + request.key);
    TRY(staged->commit());
    return CommandReply::ok();
  }
  // Without a sink, the whole request body must be the file's raw bytes.
  const Bytes* data = request.raw();
  if (!data) {
    return fail("invalid args for command " + request.key +
                ": expected the file's bytes as the request body");
  }
  auto target = TRY(write_target_of(check, request));
  TRY(write_whole_file(target.path, *data, target.options));
  return CommandReply::ok();
}

Result<CommandReply> open_command(const Check& check, ResourceTable& resources,
                                  const CommandRequest& request) {
  auto args = TRY(json_args(request));
  auto path = TRY(string_arg(*args, "path"));
  auto it = args->find("options");
  // An absent options key passes nullptr, which gives the default OpenOptions.
  auto options = TRY(open_options_from_json(it == args->end() ? nullptr : &*it));
  auto target = TRY(checked_path(check, path, request));
  auto file = TRY(open_file(target, options));
  // The handle is stored under the caller's web view label and its id returned; write_to_command
  // looks it up under the same label.
  return CommandReply::ok(resources.add(request.webview_label, std::move(file)));
}

Result<CommandReply> write_to_command(ResourceTable& resources, const CommandRequest& request) {
  const Bytes* data = request.raw();
  if (!data) {
    return fail("invalid args for command " + request.key +
                ": expected the bytes as the request body");
  }
  auto id = TRY(resource_id_from_header(request.headers));
  auto resource = TRY(resources.get(request.webview_label, id));
  // The resource must be an OpenFile; any other kind of resource under that id fails as invalid.
  auto file = std::dynamic_pointer_cast<OpenFile>(resource);
  if (!file) return fail(invalid_resource_text(id));
  // No path check is needed here: the write goes through a handle whose path was checked at open.
  auto written = TRY(file->write(*data));
  return CommandReply::ok(written);
}

}  // namespace

Result<OpenOptions> open_options_from_json(const nlohmann::json* options) {
  OpenOptions out;
  if (!options || options->is_null()) return out;
  if (!options->is_object()) return fail("invalid type for key options: expected an object");
  TRY(refuse_base_dir(*options));
  auto read = bool_arg(*options, "read", false);
  auto write = bool_arg(*options, "write", false);
  auto append = bool_arg(*options, "append", false);
  auto truncate = bool_arg(*options, "truncate", false);
  auto create = bool_arg(*options, "create", false);
  auto create_new = bool_arg(*options, "createNew", false);
  // All six flags are parsed first, and then the first bad one, in this order, is named in the
  // error.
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
  // from_chars must consume the whole header: "12" gives 12. "12a", "-1", " 12" and an empty
  // header fail, and a value beyond the uint64 range fails as out_of_range.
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
  // The header is parsed without exceptions. A header that is not valid JSON, or not an object,
  // falls back to the default options instead of failing.
  auto options = nlohmann::json::parse(*header, nullptr, false);
  if (!options.is_object()) return out;
  TRY(refuse_base_dir(options));
  auto append = bool_arg(options, "append", false);
  // create defaults to true for writes, unlike open's default of false.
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

decltype(FsSeams::check_path) scoped_path_check(const FsRuntimeScope& runtime,
                                                const BaseDirectories& dirs) {
  // runtime and dirs are captured by reference, so both must outlive the returned function.
  return [&runtime, &dirs](std::string_view path, const std::vector<const ScopeRecord*>& scopes) {
    return check_fs_path(path, scopes, runtime, dirs);
  };
}

CommandTable fs_commands(FsSeams seams) {
  // The check is moved into one shared_ptr, which every command closure shares.
  auto check = std::make_shared<Check>(std::move(seams.check_path));
  CommandTable commands;
  commands.emplace("read_file", async_command([check](const CommandRequest& r) {
                     return read_command(*check, r, false);
                   }));
  commands.emplace("read_text_file", async_command([check](const CommandRequest& r) {
                     return read_command(*check, r, true);
                   }));
  // Both names get the same command, so write_text_file does not check its content as UTF-8.
  for (const char* name : {"write_file", "write_text_file"}) {
    Command write =
        async_command([check](const CommandRequest& r) { return write_command(*check, r); });
    // open_sink gives the dispatcher a sink sized by the part total, which write_command then
    // finds through request.sunk().
    write.open_sink = [check](const CommandRequest& r, std::uint64_t total) {
      return open_write_sink(*check, r, total);
    };
    commands.emplace(name, std::move(write));
  }
  // open and write exist only when a resource table is supplied.
  if (std::shared_ptr<ResourceTable> resources = seams.resources) {
    commands.emplace("open", async_command([check, resources](const CommandRequest& r) {
                       return open_command(*check, *resources, r);
                     }));
    commands.emplace("write", async_command([resources](const CommandRequest& r) {
                       return write_to_command(*resources, r);
                     }));
  }
  return commands;
}

}  // namespace corlith
