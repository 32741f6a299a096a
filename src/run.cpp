#include "src/run.hpp"

#include <optional>

#include "corlith/base/fatal.hpp"
#include "corlith/core/app.hpp"
#include "corlith/core/env.hpp"
#include "corlith/core/thread.hpp"
#include "corlith/services/application.hpp"
#include "corlith/update/update_install.hpp"
#include "generated/embedded_assets.hpp"
#include "src/app_context.hpp"
#include "src/debug_port.hpp"
#include "src/register_shell.hpp"

namespace tracel {
namespace {

constexpr std::size_t kContextStackSize = std::size_t{8} * 1024 * 1024;

// The context is large: it is built on a thread with a stack of its own.
corlith::AppContext build_context_on_thread(corlith::EmbeddedAssets assets) {
  std::optional<corlith::AppContext> context;
  auto thread = corlith::spawn_thread(
      corlith::ThreadOptions{"generated corlith context creation", kContextStackSize},
      [&context, assets] { context.emplace(build_app_context(assets)); });
  if (!thread) corlith::fatal("unable to create thread with 8MiB stack: " + thread.error());
  thread->join();
  return std::move(*context);
}

}  // namespace

void run() {
  // Before anything else: an install cut short at the last launch leaves one whole bundle.
  corlith::repair_interrupted_update();
  corlith::AppBuilder builder = corlith::create_app_builder();
  register_shell(builder);
  // Asked for now: the engine opens its inspector only with the web context, which the
  // build makes before setup_app runs.
  if (auto value = corlith::read_env_var(kRemoteDebugPortVariable)) {
    if (auto port = remote_debug_port(*value)) corlith::open_remote_inspector(builder, *port);
  }
  corlith::AppContext context = build_context_on_thread(generated_embedded_assets());

  auto app = corlith::build_application(std::move(builder), std::move(context));
  if (!app) corlith::fatal("error while running corlith application: " + app.error());
  corlith::run_event_loop(*app, [](const corlith::AppHandle&, corlith::RunEvent) {});
}

}  // namespace tracel
