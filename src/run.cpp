#include "src/run.hpp"

#include <optional>

#include "corlith/app.hpp"
#include "corlith/deep_link.hpp"
#include "corlith/env.hpp"
#include "corlith/fatal.hpp"
#include "corlith/plugins.hpp"
#include "corlith/single_instance.hpp"
#include "corlith/thread.hpp"
#include "corlith/update_install.hpp"
#include "src/app_context.hpp"
#include "src/debug_port.hpp"
#include "src/handoff_state.hpp"
#include "src/second_instance.hpp"
#include "src/setup_app.hpp"
#include "src/update_version.hpp"
#include "tracel/embedded_assets.hpp"

namespace {

constexpr std::size_t kContextStackSize = std::size_t{8} * 1024 * 1024;

// The context is large: it is built on a thread with a stack of its own.
corlith::AppContext build_context_on_thread(corlith::EmbeddedAssets assets) {
  std::optional<corlith::AppContext> context;
  auto thread = corlith::spawn_thread(
      corlith::ThreadOptions{"generated corlith context creation", kContextStackSize},
      [&context, assets] { context.emplace(build_app_context(assets)); });
  if (!thread) corlith::fatal("unable to create thread with 8MiB stack: " + thread.error());
  corlith::join_thread(*thread);
  return std::move(*context);
}

}  // namespace

void run() {
  // Before anything else: an install cut short at the last launch leaves one whole bundle.
  corlith::repair_interrupted_update();
  corlith::AppBuilder builder = corlith::create_app_builder();
  // A second launch hands its URLs to the running deep-link service before the guard ends it.
  corlith::add_plugin(builder, corlith::single_instance_plugin(handle_second_instance,
                                                               corlith::deep_link_hand_over()));
  corlith::add_plugin(builder, corlith::deep_link_plugin());
  corlith::add_plugin(builder, corlith::updater_plugin(tracel::accept_update_version));
  corlith::add_plugin(builder, corlith::os_plugin());
  corlith::add_plugin(builder, corlith::fs_plugin());
  corlith::add_plugin(builder, corlith::dialog_plugin());
  corlith::add_plugin(builder, corlith::opener_plugin());
  corlith::register_managed_state<HandoffState>(builder);
  corlith::set_setup_step(builder, setup_app);
  // Asked for now: the engine opens its inspector only with the web context, which the
  // build makes before setup_app runs.
  if (auto value = corlith::read_env_var(kRemoteDebugPortVariable)) {
    if (auto port = remote_debug_port(*value)) corlith::open_remote_inspector(builder, *port);
  }

  corlith::AppContext context = build_context_on_thread(tracel::generated_embedded_assets());

  auto app = corlith::build_application(std::move(builder), std::move(context));
  if (!app) corlith::fatal("error while running corlith application: " + app.error());
  corlith::run_event_loop(*app, [](const corlith::AppHandle&, corlith::RunEvent) {});
}
