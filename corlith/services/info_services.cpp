/*
 * Builds the read-only "os", "app" and "deep-link" services as tables of synchronous commands.
 * Most answers are fixed when the service is made and wrapped by constant. Only os's locale and
 * deep-link's get_current work out their answer on each call.
 */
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

// If uname fails, both fields stay empty, so arch and version answer empty strings rather than the
// service failing.
Uname read_uname() {
  struct utsname u {};
  if (::uname(&u) != 0) return {};
  return {u.machine, u.release};
}

std::optional<std::string> current_locale() {
  // The same precedence the C library gives the message locale.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first non-empty variable decides even when it names no language: with LC_ALL=C the
    // answer is nothing, and LANG is never looked at.
    if (value && *value) return locale_tag(value);
  }
  return std::nullopt;
}

// The value is moved into the command once and then copied into each reply.
Command constant(nlohmann::json value) {
  return sync_command(
      [value = std::move(value)](const CommandRequest&) { return CommandReply::ok(value); });
}

}  // namespace

std::optional<std::string> locale_tag(std::string_view posix_locale) {
  // Cuts at the first '.' or '@'. "de_CH.UTF-8@euro" keeps "de_CH", and "C.UTF-8" keeps "C", which
  // the next line rejects.
  std::string_view name = posix_locale.substr(0, posix_locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

CommandService make_os_service() {
  // The kernel is asked once, when the service is made, so arch and version keep those values for
  // the service's lifetime.
  const Uname u = read_uname();
  CommandService service{"os", {}};
  service.commands.emplace("arch", constant(u.machine));
  service.commands.emplace("exe_extension", constant(""));
  service.commands.emplace("family", constant("unix"));
  service.commands.emplace("os_type", constant("linux"));
  service.commands.emplace("platform", constant("linux"));
  service.commands.emplace("version", constant(u.release));
  // The environment can change while the program runs; read it per call.
  service.commands.emplace("locale", sync_command([](const CommandRequest&) {
                             auto tag = current_locale();
                             return CommandReply::ok(tag ? nlohmann::json(*tag) : nlohmann::json());
                           }));
  return service;
}

CommandService make_app_service(AppInfo info) {
  CommandService service{"app", {}};
  service.commands.emplace("name", constant(std::move(info.name)));
  service.commands.emplace("version", constant(std::move(info.version)));
  service.commands.emplace("identifier", constant(std::move(info.identifier)));
  service.commands.emplace("corlith_version", constant(std::move(info.corlith_version)));
  return service;
}

CommandService make_deep_link_service(
    std::function<std::optional<std::vector<std::string>>()> current) {
  CommandService service{"deep-link", {}};
  service.commands.emplace(
      "get_current", sync_command([current = std::move(current)](const CommandRequest&) {
        // An empty function counts as no URLs. Both that and an empty result answer JSON null.
        auto urls = current ? current() : std::nullopt;
        return CommandReply::ok(urls ? nlohmann::json(*urls) : nlohmann::json());
      }));
  return service;
}

}  // namespace corlith
