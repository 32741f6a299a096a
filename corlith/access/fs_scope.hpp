#pragma once
// Which file paths the file service may touch: the capability's path entries of the call
// plus the service's run-time scope of paths the user picked in a dialog.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/access/access_table.hpp"
#include "corlith/access/base_dirs.hpp"
#include "corlith/base/result.hpp"

namespace corlith {

// The file service's run-time scope, shared by the dialog and file services.
class FsRuntimeScope {
 public:
  // A picked path becomes allowed as itself only (after resolving its links).
  void allow_exact_path(std::string_view path);
  void deny_pattern(std::string pattern);

  struct Patterns {
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
  };
  Patterns patterns() const;

 private:
  mutable std::mutex mutex_;
  Patterns patterns_;
};

// The path as the file system would reach it: symbolic links replaced by their targets,
// "." and ".." gone. For a path that does not exist yet, its nearest existing ancestor is
// resolved and the rest appended. Relative paths, paths with NUL bytes, loops of links and
// unreadable folders are errors.
Result<std::string> resolve_scope_path(std::string_view path);

// The resolved path when the call may touch it; "forbidden path: {}" otherwise. Deny
// entries and denied patterns win over every allow and match in any letter case; allowed
// folders and picked paths match exactly.
Result<std::string> check_fs_path(std::string_view path,
                                  const std::vector<const ScopeRecord*>& records,
                                  const FsRuntimeScope& runtime, const BaseDirectories& dirs);

std::string forbidden_path_text(std::string_view path);

}  // namespace corlith
