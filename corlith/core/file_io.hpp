#pragma once
// Whole-file reads and writes for the file commands. A replacing write never leaves a
// half-written file behind: it goes to a temporary file in the same folder, is flushed to
// disk and renamed over the target.
#include <string>

#include "corlith/base/result.hpp"
#include "corlith/ipc/ipc_request.hpp"

namespace corlith {

struct WriteOptions {
  bool append = false;      // add at the end instead of replacing
  bool create = true;       // create the file when it is missing
  bool create_new = false;  // fail when the file exists
};

Result<Bytes> read_whole_file(const std::string& path);

// Replaces the content (or appends). The target's permissions are kept; a symbolic link is
// followed, so the link stays. Where the folder cannot take a new file, or the target has
// further hard links, the file is rewritten in place.
Status write_whole_file(const std::string& path, const Bytes& data, const WriteOptions& options);

}  // namespace corlith
