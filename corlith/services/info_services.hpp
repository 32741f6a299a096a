#pragma once
// Small read-only services: os (the seven commands of its default set), app, and deep-link's
// get_current.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/ipc/dispatch.hpp"

namespace corlith {

// CommandService "os": arch, exe_extension, family, locale, os_type, platform, version.
CommandService make_os_service();

// A POSIX locale name ("de_CH.UTF-8@euro") as a language tag ("de-CH"); "C", "POSIX" and
// empty give nothing.
std::optional<std::string> locale_tag(std::string_view posix_locale);

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string corlith_version;
};

// CommandService "app": name, version, identifier, corlith_version.
CommandService make_app_service(AppInfo info);

// CommandService "deep-link": get_current; `current` gives the URLs delivered last, if any.
CommandService make_deep_link_service(
    std::function<std::optional<std::vector<std::string>>()> current);

}  // namespace corlith
