/*
 * Runs admit_command against the generated table to fix which origins, commands and window or
 * web-view labels get through, which entries come back, and the exact text of a refusal. origin_of
 * turns "local" or a URL text into a PageOrigin, and admit wraps admit_command with the shared
 * table and the labels "main"/"main" unless a test passes others. Other tests follow admitted
 * entries to their scope records, show that the refused map overrides grants, check the not-found
 * texts used after admission, and check how a command key splits into service and command.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "corlith/access/access_generated.hpp"

namespace corlith {
namespace {

// Built once and shared; the one test that needs a changed table builds its own copy instead of
// touching this one.
const AccessTable& table() {
  static const AccessTable t = generated_access_table();
  return t;
}

// A page origin from text: "local" or a URL (as the Origin header or the page URL).
PageOrigin origin_of(const std::string& text) {
  // "local" stands for the host's own page; any other text must parse as a URL and becomes a
  // remote origin.
  if (text == "local") return PageOrigin::local_page();
  Result<Url> url = parse_url(text);
  EXPECT_TRUE(url) << text;
  return PageOrigin::remote(std::move(url).value());
}

// On success the result lists pointers to the table's own entries that matched this caller, one
// per grant for that origin.
Result<std::vector<const CommandGrant*>> admit(const std::string& command,
                                               const std::string& origin,
                                               const std::string& window = "main",
                                               const std::string& webview = "main") {
  const PageOrigin page = origin_of(origin);
  return admit_command(table(), command, Caller{window, webview, page});
}

// Path, query, fragment, a trailing slash or an explicit default port 443 do not change the
// origin, so each of these matches the same entries as the bare host.
const char* const kAllowedOrigins[] = {
    "local",
    "https://tracel.orrendal.com",
    "https://tracel.orrendal.com/",
    "https://tracel.orrendal.com/d/42?mode=edit#top",
    "https://tracel.orrendal.com:443",
    "https://orrendal.com",
    "https://orrendal.com/dashboard",
};

TEST(Admission, AllowedOriginsReachEveryGrantedCommand) {
  for (const char* origin : kAllowedOrigins) {
    for (const auto& [key, grants] : table().granted_commands) {
      // Exactly one of each grant's three entries belongs to a given origin, so a key with n
      // grants admits n entries from any allowed origin.
      const auto admitted = admit(key, origin);
      ASSERT_TRUE(admitted) << key << " from " << origin << ": " << admitted.error();
      // Exactly the entries of this origin, one per grant.
      EXPECT_EQ(admitted->size(), grants.size() / 3) << key << " from " << origin;
    }
  }
}

TEST(Admission, RefusedOrigins) {
  // Each refused origin differs from an allowed one in just one part: scheme, port, an extra
  // subdomain, or a host that only contains or resembles an allowed one.
  const char* const origins[] = {
      "https://www.orrendal.com",  // "www." is a subdomain like any other
      "https://app.orrendal.com",
      "https://www.tracel.orrendal.com",
      "http://tracel.orrendal.com",  // plain http
      "http://orrendal.com",
      "https://tracel.orrendal.com:8443",  // non-default port
      "https://orrendal.com:444",
      "https://evilorrendal.com",
      "https://orrendal.com.evil.net",
      "https://tracel.orrendal.co",
      "corlith://localhost",  // a remote URL that merely looks like the local address
  };
  for (const char* origin : origins) {
    for (const char* command :
         {"plugin:fs|read_file", "plugin:event|emit", "plugin:window|start_dragging",
          "plugin:window|is_maximized", "plugin:app|version"}) {
      const auto admitted = admit(command, origin);
      ASSERT_FALSE(admitted) << command << " from " << origin;
      // Every refusal gives this one text whatever the reason; the same text appears for unknown
      // keys in the command test below.
      EXPECT_EQ(admitted.error(), std::string("Command ") + command + " not allowed by ACL");
    }
  }
}

TEST(Admission, CommandsAdmittedAndRefused) {
  struct Row {
    const char* command;
    bool admitted;
  };
  const Row rows[] = {
      // What the page scripts use.
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", true},
      {"plugin:fs|read_file", true},
      {"plugin:fs|write_file", true},
      {"plugin:fs|write_text_file", true},
      {"plugin:opener|open_url", true},
      {"plugin:event|emit", true},
      {"plugin:window|start_dragging", true},
      {"plugin:window|internal_toggle_maximize", true},
      // The host's own dialog replacements are not granted.
      {"plugin:dialog|message", false},
      {"plugin:dialog|confirm", false},
      {"plugin:dialog|ask", false},
      {"plugin:window|toggle_maximize", true},
      {"plugin:window|maximize", false},
      {"plugin:window|unmaximize", false},
      {"plugin:window|set_focus", false},
      {"plugin:fs|open", true},
      {"plugin:fs|write", true},
      {"plugin:fs|read_text_file", true},
      {"plugin:fs|exists", false},
      {"plugin:fs|read_dir", false},
      {"plugin:fs|mkdir", false},
      {"plugin:fs|remove", false},
      {"plugin:os|hostname", false},
      {"plugin:os|platform", true},
      {"plugin:opener|open_path", false},
      {"plugin:opener|reveal_item_in_dir", false},
      {"plugin:deep-link|register", false},
      {"plugin:deep-link|get_current", true},
      {"plugin:app|app_hide", false},
      {"plugin:app|version", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:webview|internal_toggle_devtools", true},
      {"plugin:webview|create_webview", false},
      {"plugin:tray|new", true},
      {"plugin:resources|close", true},
      {"plugin:window|close", true},
      // Key forms the table does not know.
      {"plugin:core:window|close", false},
      {"plugin:window|Close", false},
      {"plugin:Window|close", false},
      {"window|close", false},
      {"plugin:window|close ", false},
      {"plugin:fs|scope-app-index", false},
      {"", false},
  };
  for (const Row& row : rows) {
    // Every row is asked from the editor origin; the expected result is therefore that origin's
    // view of the table.
    const auto admitted = admit(row.command, "https://tracel.orrendal.com");
    EXPECT_EQ(admitted.ok(), row.admitted) << row.command;
    // The error text is checked only where the refusal was expected and happened; an unexpected
    // result is already reported by the ok() check.
    if (!row.admitted && !admitted.ok()) {
      EXPECT_EQ(admitted.error(), std::string("Command ") + row.command + " not allowed by ACL");
    }
  }
}

TEST(Admission, WindowAndWebviewLabels) {
  struct Row {
    const char* window;
    const char* webview;
    bool admitted;
  };
  const Row rows[] = {
      {"main", "main", true},
      // No entry has web-view patterns, so the window's label decides.
      {"main", "other", true},
      {"main", "", true},
      // A second web-view window carries its own label in both places.
      {"other", "other", false},
      {"other", "main", false},
      {"Main", "main", false},  // case counts
      {"main2", "main", false},
      {"mai", "main", false},
      {"", "main", false},
  };
  // start_dragging is granted to window "main" alone and labels match exactly, so only rows whose
  // window is exactly "main" pass, whatever the web-view label.
  for (const Row& row : rows) {
    // Local and remote callers must get the same answer, since the window rule is the same on all
    // three copies of a grant.
    for (const char* origin : {"local", "https://orrendal.com"}) {
      const auto admitted = admit("plugin:window|start_dragging", origin, row.window, row.webview);
      EXPECT_EQ(admitted.ok(), row.admitted)
          << row.window << "/" << row.webview << " from " << origin;
    }
  }
}

TEST(Admission, SelectedEntriesCarryTheirScopes) {
  // Of the three entries of plugin:fs|write, only the editor one matches this page, so one entry
  // comes back and it carries scope reference 5.
  const auto admitted = admit("plugin:fs|write", "https://tracel.orrendal.com/x");
  ASSERT_TRUE(admitted);
  ASSERT_EQ(admitted->size(), 1u);
  EXPECT_EQ(admitted->front()->origin_rule.source, "https://tracel.orrendal.com/*");
  EXPECT_EQ(admitted->front()->scope_ref, 5u);
  // scope_records_for follows the admitted entries' references to records inside the table, so the
  // result points at record 5 itself, not a copy.
  const auto records = scope_records_for(table(), *admitted);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], &table().scope_records.at(5));

  const auto local = admit("plugin:opener|open_url", "local");
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->front()->origin_rule.local);
  EXPECT_EQ(scope_records_for(table(), *local).front(), &table().scope_records.at(1));

  // emit has two grants and neither is scoped, so two entries come back and no records.
  const auto unscoped = admit("plugin:event|emit", "https://orrendal.com");
  ASSERT_TRUE(unscoped);
  EXPECT_EQ(unscoped->size(), 2u);
  EXPECT_TRUE(scope_records_for(table(), *unscoped).empty());
}

TEST(Admission, RefusedMapWinsOverGrants) {
  AccessTable t = generated_access_table();
  // Copying one granted entry into the refused map leaves the grants in place, so the refusal
  // below can only come from the refused map being checked first.
  t.refused_commands["plugin:event|emit"].push_back(
      t.granted_commands.at("plugin:event|emit").front());
  const PageOrigin page = PageOrigin::local_page();
  const auto admitted = admit_command(t, "plugin:event|emit", Caller{"main", "main", page});
  ASSERT_FALSE(admitted);
  EXPECT_EQ(admitted.error(), "Command plugin:event|emit not allowed by ACL");
}

TEST(Admission, TextsAfterAdmission) {
  // The tray's commands pass the table; no tray service runs to answer them.
  const auto admitted = admit("plugin:tray|new", "local");
  // Admission passes here, so a caller gets the not-found texts below instead of the ACL refusal.
  ASSERT_TRUE(admitted);
  const auto name = split_command_key("plugin:tray|new");
  ASSERT_TRUE(name);
  EXPECT_EQ(plugin_not_found_text(name->service), "plugin tray not found");
  EXPECT_EQ(command_not_found_text("frobnicate"), "Command frobnicate not found");
}

// A key splits only when it starts with "plugin:", has a non-empty service, a "|" and a non-empty
// command; a hyphen inside the service name is kept.
TEST(Admission, CommandKeySplitting) {
  struct Row {
    const char* key;
    std::optional<std::pair<std::string, std::string>> parts;
  };
  const Row rows[] = {
      {"plugin:fs|read_file", std::pair<std::string, std::string>{"fs", "read_file"}},
      {"plugin:deep-link|get_current",
       std::pair<std::string, std::string>{"deep-link", "get_current"}},
      {"plugin:fs|", std::nullopt},
      {"plugin:|read_file", std::nullopt},
      {"plugin:fs", std::nullopt},
      {"fs|read_file", std::nullopt},
  };
  for (const Row& row : rows) {
    const auto name = split_command_key(row.key);
    ASSERT_EQ(name.has_value(), row.parts.has_value()) << row.key;
    if (name) {
      EXPECT_EQ(name->service, row.parts->first);
      EXPECT_EQ(name->command, row.parts->second);
    }
  }
}

}  // namespace
}  // namespace corlith
