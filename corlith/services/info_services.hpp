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

// The "os" commands: arch, exe_extension, family, locale, os_type, platform, version.
CommandTable os_commands();

// A POSIX locale name ("de_CH.UTF-8@euro") as a language tag ("de-CH"); "C", "POSIX" and
// empty give nothing.
std::optional<std::string> locale_tag(std::string_view posix_locale);

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string corlith_version;
};

// The "app" commands: name, version, identifier, corlith_version.
CommandTable app_commands(AppInfo info);

// The "deep-link" commands: get_current; `current` gives the URLs delivered last, if any.
CommandTable deep_link_commands(std::function<std::optional<std::vector<std::string>>()> current);

}  // namespace corlith
