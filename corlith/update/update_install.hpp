#pragma once
// Installing a verified update archive over the running application folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/base/result.hpp"

namespace corlith {

// rename(2) with renameat2's flags; 0, or the errno value.
using Renamer = std::function<int(const std::filesystem::path& from,
                                  const std::filesystem::path& to, unsigned flags)>;

struct InstallOptions {
  std::filesystem::path bundle;  // the running application folder, replaced in place
  // Words before a command that must run as administrator; none: with this process's rights.
  std::vector<std::string> elevate = {"/usr/bin/pkexec"};
  Renamer rename;  // empty: rename_path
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

// renameat2(2) on two paths.
int rename_path(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags);

// Both temporary folders sit beside the bundle, hidden, named after it, so that every move is
// a rename on one file system: ".corlith_current_app-<name>-XXXXXX" and the same with
// "corlith_updated_app".
std::string install_folder_template(const std::filesystem::path& bundle, const char* kind);

// Unpacks the archive beside options.bundle and swaps it in: one atomic exchange where the file
// system has it, two renames otherwise. A folder that the user cannot change goes the
// administrator road. One install at a time per bundle folder, across processes too; the
// temporary folders are gone when it ends, unless one keeps the old bundle that could not be
// put back (the error names it).
Status install_update(std::span<const std::uint8_t> archive, const InstallOptions& options);

// What an install cut short left: puts the old bundle back when the bundle path is empty, then
// removes the temporary folders. Does nothing while an install of that bundle runs.
void repair_interrupted_install(const std::filesystem::path& bundle);
// The same for the running executable's application folder; first thing at start-up.
void repair_interrupted_update();

// Held while an install's final step runs: the old bundle out, the new one in, the clean-up.
class InstallFinalStep {
 public:
  InstallFinalStep();
  ~InstallFinalStep();
  InstallFinalStep(const InstallFinalStep&) = delete;
  InstallFinalStep& operator=(const InstallFinalStep&) = delete;
};

// For quit: waits until no final step runs, at most `bound`; false when one still does.
bool wait_for_install_final_step(std::chrono::milliseconds bound);

// Verifies the archive against the minisign signature and key (both Base64 of their file text)
// and installs it; nothing touches the disk before the signature holds.
Status verify_and_install_update(std::span<const std::uint8_t> archive,
                                 std::string_view signature_base64,
                                 std::string_view public_key_base64, const InstallOptions& options);

}  // namespace corlith
