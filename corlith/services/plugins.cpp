#include "corlith/services/plugins.hpp"

#include "corlith/core/app_internal.hpp"
#include "corlith/services/channel_access.hpp"
#include "corlith/services/deep_link_current.hpp"
#include "corlith/services/dialog_service.hpp"
#include "corlith/services/fs_service.hpp"
#include "corlith/services/info_services.hpp"
#include "corlith/services/opener_service.hpp"

namespace corlith {

Service os_plugin() {
  Service service{"os"};
  service.commands = [](const AppHandle&) { return make_os_service(); };
  return service;
}

Service fs_plugin() {
  Service service{"fs"};
  service.commands = [](const AppHandle& app) {
    return make_fs_service(FsSeams{
        table_path_check(app->context.access, *app->fs_scope, app->base_dirs), app->resources});
  };
  return service;
}

Service dialog_plugin() {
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
    seams.scope = app->fs_scope;
    return make_dialog_service(std::move(seams));
  };
  return service;
}

Service opener_plugin() {
  Service service{"opener"};
  service.commands = [](const AppHandle& app) {
    return make_opener_service(OpenerSeams{table_url_check(app->context.access)});
  };
  return service;
}

}  // namespace corlith
