/*
 * Configures the application builder before it is built. It adds the host plugins, registers
 * HandoffState as managed state and sets setup_app as the setup step.
 */
#include "src/register_shell.hpp"

#include "corlith/core/single_instance.hpp"
#include "corlith/services/deep_link.hpp"
#include "corlith/services/plugins.hpp"
#include "src/handoff_state.hpp"
#include "src/second_instance.hpp"
#include "src/setup_app.hpp"
#include "src/update_version.hpp"

namespace tracel {

void register_shell(corlith::AppBuilder& builder) {
  // A second launch hands its URLs to the running deep-link service before the guard ends it.
  corlith::add_plugin(builder, corlith::single_instance_plugin(handle_second_instance,
                                                               corlith::deep_link_hand_over()));
  corlith::add_plugin(builder, corlith::deep_link_plugin());
  // The updater plugin is given accept_update_version as its callback.
  corlith::add_plugin(builder, corlith::updater_plugin(accept_update_version));
  corlith::add_plugin(builder, corlith::os_plugin());
  corlith::add_plugin(builder, corlith::fs_plugin());
  corlith::add_plugin(builder, corlith::dialog_plugin());
  corlith::add_plugin(builder, corlith::opener_plugin());
  // One HandoffState is registered for the whole application: the record that the sign-in start
  // and the login callback share.
  corlith::register_managed_state<HandoffState>(builder);
  corlith::set_setup_step(builder, setup_app);
}

}  // namespace tracel
