#pragma once
// Whole-file reads and writes for the file commands. A replacing write never leaves a
// half-written file behind: it goes to a temporary file in the same folder, is flushed to
// disk and renamed over the target.
#include <optional>
#include <string>

#include "corlith/base/fd.hpp"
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

// The new content of a file on its way in: a temporary file beside the target, with the
// target's permissions, that replaces the target only on commit. Dropped uncommitted, it is
// removed and the target stays as it was.
class StagedFile {
 public:
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  // Nothing (and no error) where a replace cannot be had and the file must be written in
  // place: appending, a device or pipe, a file with further hard links, or a folder that
  // takes no new file while the target exists.
  static Result<std::optional<StagedFile>> open(const std::string& path,
                                                const WriteOptions& options);

  int fd() const { return fd_.get(); }
  // Flushes the content to disk and puts it in the target's place (and the folder's entry to
  // disk), or fails and leaves the target as it was.
  Status commit();
  // Removes the temporary file now.
  void discard();

 private:
  StagedFile(std::string path, std::string target, std::string folder, std::string temp,
             UniqueFd fd, bool create_new);

  std::string path_;    // as the caller named it, for messages
  std::string target_;  // what gets replaced: a symbolic link's target
  std::string folder_;
  std::string temp_;  // empty once committed or discarded
  UniqueFd fd_;
  bool create_new_ = false;
};

}  // namespace corlith
