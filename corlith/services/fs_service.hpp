#pragma once
// The file service's page commands: read_file, read_text_file, write_file, write_text_file,
// and open and write for writing through a file handle. Every path passes the injected check
// before any file-system call.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/access/fs_scope.hpp"
#include "corlith/base/result.hpp"
#include "corlith/core/file_io.hpp"
#include "corlith/core/open_file.hpp"
#include "corlith/core/resource_table.hpp"
#include "corlith/ipc/dispatch.hpp"

namespace corlith {

struct FsSeams {
  // (path, the call's scope records) -> the path to use, or the refusal ("forbidden path: {}").
  std::function<Result<std::string>(std::string_view, const std::vector<const ScopeRecord*>&)>
      check_path;
  // Where open puts its files; without a table open and write are not offered.
  std::shared_ptr<ResourceTable> resources;
};

// For FsSeams::check_path: the path against the call's scope records and the run-time scope
// (the paths the user picked). Both references must outlive the commands.
decltype(FsSeams::check_path) scoped_path_check(const FsRuntimeScope& runtime,
                                                const BaseDirectories& dirs);

// The "fs" commands, run on the task pool. open {path, options} -> resource id; write (the
// bytes as the body, header "rid") -> the number of bytes written. A file's content that
// comes in parts is written into its staged replacement as the parts arrive; the command
// then commits it.
CommandTable fs_commands(FsSeams seams);

// The "path" header of a write, as the channel decoded it; a NUL byte is refused.
Result<std::string> path_from_header(const Headers& headers);
// The "options" header of a write: a JSON object; anything else, or none, the defaults.
Result<WriteOptions> write_options_from_header(const Headers& headers);
// The options of open: write, append, truncate, create, createNew; absent or null gives none.
Result<OpenOptions> open_options_from_json(const nlohmann::json* options);
// The "rid" header of write: a resource id in decimal digits.
Result<std::uint64_t> resource_id_from_header(const Headers& headers);

}  // namespace corlith
