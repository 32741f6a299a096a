#pragma once
// Installing a verified update archive over the running application folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "corlith/result.hpp"

namespace corlith {

// Runs argv with administrator rights; true when it ran and exited with status 0.
using ElevatedRunner = std::function<bool(const std::vector<std::string>& argv)>;
// Moves a file tree; the error code says why it could not.
using TreeMover = std::function<std::error_code(const std::filesystem::path& from,
                                                const std::filesystem::path& to)>;

struct InstallOptions {
  std::filesystem::path bundle;     // the running application folder, replaced in place
  std::filesystem::path temp_root;  // where the two temporary folders go; empty: the system's
  ElevatedRunner run_elevated;      // empty: run_with_pkexec
  TreeMover move;                   // empty: move_tree
};

// The application folder <prefix>/lib/<package_name> whose bin/ holds the executable.
Result<std::filesystem::path> bundle_path_for_executable(const std::filesystem::path& real_path,
                                                         std::string_view package_name);
// The same for the running process, from the real path of its executable.
Result<std::filesystem::path> running_bundle_path(std::string_view package_name);

// Unpacks a gzip tar into dir and returns its one top-level folder. Absolute or ".." entries,
// links leading out of that folder and special files are refused.
Result<std::filesystem::path> unpack_update_archive(std::span<const std::uint8_t> archive,
                                                    const std::filesystem::path& dir);

// rename(2); across file systems a full copy, then the source is removed, and only when the
// whole source can be removed: a failed move leaves the source as it was.
std::error_code move_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// pkexec with argv as separate arguments; no shell string is ever built from them.
bool run_with_pkexec(const std::vector<std::string>& argv);

// The fixed remove-and-move run as administrator: $1 bundle, $2 new bundle, $3 backup place.
// The old folder goes to the backup place and comes back when the new one cannot move in.
std::vector<std::string> elevated_move_argv(const std::filesystem::path& bundle,
                                            const std::filesystem::path& new_bundle,
                                            const std::filesystem::path& backup);

// Unpacks the archive and swaps it in for options.bundle; the old folder is moved back when
// the new one cannot be put in place.
Status install_update(std::span<const std::uint8_t> archive, const InstallOptions& options);

// Verifies the archive against the minisign signature and key (both Base64 of their file text)
// and installs it; nothing touches the disk before the signature holds.
Status verify_and_install_update(std::span<const std::uint8_t> archive,
                                 std::string_view signature_base64,
                                 std::string_view public_key_base64, const InstallOptions& options);

}  // namespace corlith
