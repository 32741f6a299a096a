#include "corlith/services/info_services.hpp"

#include <sys/utsname.h>

#include <cstdlib>
#include <utility>

namespace corlith {
namespace {

struct Uname {
  std::string machine;
  std::string release;
};

Uname read_uname() {
  struct utsname u {};
  if (::uname(&u) != 0) return {};
  return {u.machine, u.release};
}

std::optional<std::string> current_locale() {
  // The same precedence the C library gives the message locale.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return locale_tag(value);
  }
  return std::nullopt;
}

Command constant(nlohmann::json value) {
  return sync_command(
      [value = std::move(value)](const CommandRequest&) { return CommandReply::ok(value); });
}

}  // namespace

std::optional<std::string> locale_tag(std::string_view posix_locale) {
  std::string_view name = posix_locale.substr(0, posix_locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

CommandTable os_commands() {
  const Uname u = read_uname();
  CommandTable commands;
  commands.emplace("arch", constant(u.machine));
  commands.emplace("exe_extension", constant(""));
  commands.emplace("family", constant("unix"));
  commands.emplace("os_type", constant("linux"));
  commands.emplace("platform", constant("linux"));
  commands.emplace("version", constant(u.release));
  // The environment can change while the program runs; read it per call.
  commands.emplace("locale", sync_command([](const CommandRequest&) {
                     auto tag = current_locale();
                     return CommandReply::ok(tag ? nlohmann::json(*tag) : nlohmann::json());
                   }));
  return commands;
}

CommandTable app_commands(AppInfo info) {
  CommandTable commands;
  commands.emplace("name", constant(std::move(info.name)));
  commands.emplace("version", constant(std::move(info.version)));
  commands.emplace("identifier", constant(std::move(info.identifier)));
  commands.emplace("corlith_version", constant(std::move(info.corlith_version)));
  return commands;
}

CommandTable deep_link_commands(std::function<std::optional<std::vector<std::string>>()> current) {
  CommandTable commands;
  commands.emplace("get_current",
                   sync_command([current = std::move(current)](const CommandRequest&) {
                     auto urls = current ? current() : std::nullopt;
                     return CommandReply::ok(urls ? nlohmann::json(*urls) : nlohmann::json());
                   }));
  return commands;
}

}  // namespace corlith
