/*
 * Runs one update check as a fixed sequence over replaceable steps: build the updater, ask for an
 * offer, then either only mark the update or download and install it. It reports to the user by
 * toast and logs failures. The real steps share one heap state per check, so the updater built by
 * the first step is the one the later steps use. The process-wide staged flag stops further checks
 * once an update is in place, and a mutex lets only one download run at a time.
 */
#include "src/update_check.hpp"

#include <memory>
#include <mutex>

#include "corlith/core/log.hpp"
#include "corlith/update/updater_service.hpp"
#include "src/toast.hpp"

namespace tracel {

namespace {

// One download and install at a time: a check that waited finds the update in place.
std::mutex& install_turn() {
  static std::mutex turn;
  return turn;
}

}  // namespace

void run_update_check_steps(std::atomic<bool>& staged, bool interactive, bool download,
                            const UpdateCheckSteps& steps) {
  // Progress and failure messages reach the page only for interactive checks; the two final
  // announcements below call toast directly and always appear.
  auto say = [&](const std::string& text) {
    if (interactive) steps.toast(text);
  };
  auto already_staged = [&] {
    if (!staged.load(std::memory_order_relaxed)) return false;
    say("Update already downloaded. Quit & reopen to apply it.");
    return true;
  };
  if (already_staged()) return;
  say("Checking for updates…");
  if (auto built = steps.build_updater(); !built) {
    steps.log("[updater] init failed: " + built.error());
    say("Couldn't initialise the updater.");
    return;
  }
  auto offered = steps.check();
  if (!offered) {
    steps.log("[updater] check failed: " + offered.error());
    say("Couldn't reach the update server.");
    return;
  }
  if (!*offered) {
    say("You're running the latest version.");
    return;
  }
  const std::string version = **offered;
  // Even without a download the flag is set, so a later check reports the update as already
  // downloaded.
  if (!download) {
    staged.store(true, std::memory_order_relaxed);
    steps.toast("Update " + version + " is available. Quit & reopen to install it.");
    return;
  }
  // A check that waited here behind another's download sees the flag that one set under this lock,
  // so it returns instead of downloading again. Relaxed order is enough because the mutex orders
  // the store and the load.
  std::lock_guard<std::mutex> turn(install_turn());
  if (already_staged()) return;
  steps.log("[updater] new version " + version + " available, downloading");
  say("Update " + version + " found — downloading…");
  if (auto installed = steps.download_and_install(); !installed) {
    steps.log("[updater] download/install failed: " + installed.error());
    say("Update download failed — try again later.");
    return;
  }
  staged.store(true, std::memory_order_relaxed);
  steps.log("[updater] " + version + " staged — will activate on next launch");
  steps.toast("Update " + version + " installed. Quit & reopen to use it.");
}

UpdateCheckSteps updater_steps(corlith::UpdaterConfig config, corlith::Semver current_version,
                               corlith::VersionRule rule, std::string package_name,
                               std::function<void(const std::string&)> log,
                               std::function<void(const std::string&)> toast,
                               corlith::InstallOptions install) {
  // One check's updater and offer, released with the steps.
  struct State {
    corlith::UpdaterConfig config;
    corlith::Semver current;
    corlith::VersionRule rule;
    std::string package;
    corlith::InstallOptions install;
    std::optional<corlith::Updater> updater;
    std::optional<corlith::Update> update;
  };
  // Shared by the three lambdas, so the updater and offer they store stay alive as long as any
  // copy of the steps.
  auto state = std::make_shared<State>(State{std::move(config),
                                             std::move(current_version),
                                             rule,
                                             std::move(package_name),
                                             std::move(install),
                                             {},
                                             {}});
  UpdateCheckSteps steps;
  // check needs this step to have succeeded first, and download_and_install needs a check that
  // returned a version; run_update_check_steps calls them only in that order.
  steps.build_updater = [state]() -> corlith::Status {
    auto built = corlith::build_updater(state->config, state->current, state->rule, state->package,
                                        state->install);
    if (!built) return std::move(built).take_error();
    state->updater = std::move(*built);
    return {};
  };
  steps.check = [state]() -> corlith::Result<std::optional<std::string>> {
    auto found = corlith::check_for_update(*state->updater);
    if (!found) return std::move(found).take_error();
    if (!*found) return std::optional<std::string>();
    state->update = std::move(**found);
    return std::optional<std::string>(corlith::to_string(state->update->version));
  };
  steps.download_and_install = [state]() {
    return corlith::download_and_install(*state->updater, *state->update);
  };
  steps.log = std::move(log);
  steps.toast = std::move(toast);
  return steps;
}

std::atomic<bool> UPDATE_STAGED{false};

// Example: run from the loop with interactive false and download true, a new version 1.2.0 shows
// no toast until it is installed, then shows one installed message.
void run_update_check(const corlith::AppHandle& app, bool interactive, bool download) {
  const auto& service = corlith::lookup_managed_state<corlith::UpdaterService>(app);
  const corlith::PackageInfo& package = corlith::app_context(app).package;
  // Fresh steps: each check has its own updater and offer.
  UpdateCheckSteps steps = updater_steps(
      service.config, package.version, service.rule, package.short_name,
      [](const std::string& line) { corlith::write_stderr(line); },
      [&app](const std::string& text) { show_toast(app, text); });
  run_update_check_steps(UPDATE_STAGED, interactive, download, steps);
}

}  // namespace tracel
