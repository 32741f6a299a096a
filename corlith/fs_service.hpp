#pragma once
// The file service's page commands: read_file, read_text_file, write_file, write_text_file.
// Every path passes the injected check before any file-system call.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/dispatch.hpp"
#include "corlith/file_io.hpp"
#include "corlith/result.hpp"

namespace corlith {

struct FsSeams {
  // (path, the call's scope ids) -> the path to use, or the refusal ("forbidden path: {}").
  std::function<Result<std::string>(std::string_view, const std::vector<std::uint64_t>&)>
      check_path;
};

// CommandService "fs"; its commands run on the task pool. open and write are not offered.
CommandService make_fs_service(FsSeams seams);

// The "path" header of a write: percent-decoded, UTF-8 checked.
Result<std::string> path_from_header(const Headers& headers);
// The "options" header of a write: a JSON object, anything else (absent, "undefined") the defaults.
Result<WriteOptions> write_options_from_header(const Headers& headers);

}  // namespace corlith
