/*
 * Defines the "os", "fs", "dialog" and "opener" services. Each is a name plus a commands function
 * that builds its command table from the application handle when called. The fs and dialog tables
 * draw on the application's fs scope, while os and opener ignore the handle.
 */
#include "corlith/services/plugins.hpp"

#include "corlith/core/app_internal.hpp"
#include "corlith/services/deep_link_current.hpp"
#include "corlith/services/dialog_service.hpp"
#include "corlith/services/fs_service.hpp"
#include "corlith/services/info_services.hpp"
#include "corlith/services/opener_service.hpp"

namespace corlith {

Service os_service() {
  Service service{"os"};
  service.commands = [](const AppHandle&) { return os_commands(); };
  return service;
}

Service fs_service() {
  Service service{"fs"};
  service.commands = [](const AppHandle& app) {
    // The path check keeps references to the application's fs scope and base directories, so the
    // application must outlive these commands.
    return fs_commands(FsSeams{scoped_path_check(*app->fs_scope, app->base_dirs), app->resources});
  };
  return service;
}

Service dialog_service() {
  Service service{"dialog"};
  service.commands = [](const AppHandle& app) {
    Platform* platform = app->platform.get();  // lives as long as the application
    DialogSeams seams;
    seams.show_file = [platform](const std::string& window, FileDialogRequest request,
                                 std::function<void(std::vector<std::string>)> done) {
      platform->show_file_dialog(window, std::move(request), std::move(done));
    };
    seams.show_message = [platform](const std::string& window, MessageDialogRequest request,
                                    std::function<void(bool)> done) {
      platform->show_message_dialog(window, std::move(request), std::move(done));
    };
    // The dialog commands share the application's fs scope object, the same one whose contents the
    // fs path check reads.
    seams.scope = app->fs_scope;
    return dialog_commands(std::move(seams));
  };
  return service;
}

Service opener_service() {
  Service service{"opener"};
  // Default seams: the default URL check and the default opener program.
  service.commands = [](const AppHandle&) { return opener_commands(OpenerSeams{}); };
  return service;
}

}  // namespace corlith
