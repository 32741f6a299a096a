#pragma once
// The administrator road of an install: a fixed script, run with administrator rights, makes a
// folder beside the bundle, waits there for the user's process to put the new tree in it, hands
// the tree to the owner of the bundle's folder and swaps it in.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "corlith/base/result.hpp"

namespace corlith {

inline constexpr const char* kElevatedError = "Failed to move the new app into place";
// Follows a failure's text when the old bundle could not be put back either: where it is.
inline constexpr const char* kOldBundleKeptAt =
    "; the previous app could not be moved back and is kept at ";

// The script's command line: $1 the bundle, $2 the template of its folder beside the bundle,
// $3 the user who puts the new tree there. Paths never become part of the script's text.
std::vector<std::string> elevated_swap_argv(const std::filesystem::path& bundle,
                                            const std::string& folder_template, unsigned uid);

// Runs the script behind `elevate` (pkexec; no words: with this process's rights). Once the
// script has made its folder, `place` puts the new tree at <folder>/app; the script then owns
// it to the bundle folder's owner, takes group and other write bits away, swaps it in and
// removes the old bundle. A restore that fails too names the folder that keeps the old one.
Status swap_in_as_administrator(const std::filesystem::path& bundle,
                                const std::string& folder_template,
                                const std::vector<std::string>& elevate,
                                const std::function<Status(const std::filesystem::path&)>& place);

}  // namespace corlith
