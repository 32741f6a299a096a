#pragma once
// A file that a page opened for writing and writes to by resource id. Writes go straight
// into the file, where the descriptor stands: nothing is staged or swapped in.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "corlith/base/fd.hpp"
#include "corlith/base/result.hpp"
#include "corlith/core/resource_table.hpp"
#include "corlith/ipc/ipc_request.hpp"

namespace corlith {

struct OpenOptions {
  bool write = false;
  bool append = false;      // every write goes to the end; implies write
  bool truncate = false;    // empty the file on open
  bool create = false;      // create it when missing
  bool create_new = false;  // create it, and fail when it exists
};

class OpenFile : public Resource {
 public:
  OpenFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  // All of the bytes, or an error; concurrent writes to one file do not interleave.
  Result<std::size_t> write(const Bytes& data);

 private:
  std::mutex mutex_;
  UniqueFd fd_;
  std::string path_;
};

// Opens for writing only. "invalid open options: ..." for combinations that cannot hold.
Result<std::shared_ptr<OpenFile>> open_file(const std::string& path, const OpenOptions& options);

}  // namespace corlith
