// os, app and deep-link's get_current.
#include "corlith/services/info_services.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channel_fixture.hpp"

namespace corlith {
namespace {

using testing::call_command;
using testing::json_request;

// Sends the command a request named "service|command" with empty arguments and returns its JSON
// value. An error reply becomes the string "(error)", so a failed command shows up in the
// EXPECT_EQ message instead of leaving nothing to compare.
nlohmann::json value_of(const CommandService& service, const std::string& command) {
  auto reply = call_command(service, command, json_request(service.name + "|" + command, {}));
  const auto* value = std::get_if<nlohmann::json>(&reply.value);
  return value ? *value : nlohmann::json("(error)");
}

// The territory after "_" becomes "-", and the encoding after "." and the modifier after "@" are
// dropped, so "de_CH.UTF-8@euro" gives "de-CH". "C", "C.UTF-8", "POSIX" and the empty name give no
// tag.
TEST(LocaleTag, FromPosixLocaleNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"en_US.UTF-8", "en-US"},
      {"de_CH.UTF-8@euro", "de-CH"},
      {"fr", "fr"},
      {"sr_RS@latin", "sr-RS"},
      {"C", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},
      {"", std::nullopt},
  };
  // Streaming the POSIX name into the expectation names the input of any failing case.
  for (const auto& [posix, tag] : cases) EXPECT_EQ(locale_tag(posix), tag) << posix;
}

TEST(OsService, TheSevenDefaultCommandsForLinux) {
  const CommandService os = make_os_service();
  std::set<std::string> names;
  for (const auto& entry : os.commands) names.insert(entry.first);
  EXPECT_EQ(names, (std::set<std::string>{"arch", "exe_extension", "family", "locale", "os_type",
                                          "platform", "version"}));
  // The expected arch and version come from uname's machine and release fields, so the test holds
  // on any host CPU and kernel.
  struct utsname u {};
  ASSERT_EQ(::uname(&u), 0);
  EXPECT_EQ(value_of(os, "arch"), u.machine);
  EXPECT_EQ(value_of(os, "version"), u.release);
  EXPECT_EQ(value_of(os, "exe_extension"), "");
  EXPECT_EQ(value_of(os, "family"), "unix");
  EXPECT_EQ(value_of(os, "os_type"), "linux");
  EXPECT_EQ(value_of(os, "platform"), "linux");
  auto locale = value_of(os, "locale");
  // The locale depends on the environment the test runs in, so only the value's JSON type is
  // checked.
  EXPECT_TRUE(locale.is_null() || locale.is_string());
}

TEST(AppService, ValuesFromTheAppInfo) {
  // The four fields are, in order, name, version, identifier and corlith_version, as the
  // expectations below read them back.
  const CommandService app =
      make_app_service({"Orrendal Tracel", "0.1.23", "com.orrendal.tracel", "2.1.0"});
  EXPECT_EQ(value_of(app, "name"), "Orrendal Tracel");
  EXPECT_EQ(value_of(app, "version"), "0.1.23");
  EXPECT_EQ(value_of(app, "identifier"), "com.orrendal.tracel");
  EXPECT_EQ(value_of(app, "corlith_version"), "2.1.0");
}

TEST(DeepLinkService, GetCurrentGivesTheLastUrlsOrNull) {
  std::optional<std::vector<std::string>> last;
  // The provider captures `last` by reference, so each get_current call sees its current value:
  // nullopt gives JSON null, and a vector gives a JSON array of its strings.
  const CommandService deep = make_deep_link_service([&] { return last; });
  EXPECT_EQ(value_of(deep, "get_current"), nullptr);
  last = std::vector<std::string>{"orrendal-tracel://login?token=t&state=s"};
  EXPECT_EQ(value_of(deep, "get_current"),
            nlohmann::json::array({"orrendal-tracel://login?token=t&state=s"}));
}

}  // namespace
}  // namespace corlith
