#pragma once
// The outcome logic of one update check, over steps the host supplies.
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "corlith/base/result.hpp"
#include "corlith/core/app.hpp"
#include "corlith/update/updater.hpp"

namespace tracel {

struct UpdateCheckSteps {
  std::function<corlith::Status()> build_updater;
  // The offered version's text, or none when no release is offered.
  std::function<corlith::Result<std::optional<std::string>>()> check;
  std::function<corlith::Status()> download_and_install;
  std::function<void(const std::string&)> log;    // one line on standard error
  std::function<void(const std::string&)> toast;  // a transient message in the main window
};

// One check: messages and the staged flag as the update service defines them.
void run_update_check_steps(std::atomic<bool>& staged, bool interactive, bool download,
                            const UpdateCheckSteps& steps);

// The steps over the host's updater; log and toast are the caller's.
UpdateCheckSteps updater_steps(corlith::UpdaterConfig config, corlith::Semver current_version,
                               corlith::VersionRule rule, std::string package_name,
                               std::function<void(const std::string&)> log,
                               std::function<void(const std::string&)> toast,
                               corlith::InstallOptions install = {});

// Set once a check has installed (or, not downloading, found) an update; never reset.
extern std::atomic<bool> UPDATE_STAGED;

// One check over the host's updater service, with the package's version as the running one.
// Messages go to standard error through the shared writer and, through show_toast, to the main
// window.
void run_update_check(const corlith::AppHandle& app, bool interactive, bool download);

}  // namespace tracel
