/*
 * Pins the generated access table to exact counts and shapes, so any change to the generated data
 * shows up as a failing number. table() builds the table once and most tests read that one copy;
 * the last test builds fresh tables to show each call returns an independent one. The checks go
 * from the whole to the parts: key and entry totals and the three-origin layout of every grant,
 * then keys per service and grants per key, then chosen commands, then which commands carry scope
 * references and what those scope records hold.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "corlith/access/access_generated.hpp"

namespace corlith {
namespace {

using Strings = std::vector<std::string>;

// A function-local static is built on first use and shared by every test below, so no test here
// may change it; a test that needs to mutate a table must build its own with
// generated_access_table().
const AccessTable& table() {
  static const AccessTable t = generated_access_table();
  return t;
}

// The two remote origin patterns each grant is repeated under; the trailing "*" is why the pattern
// flag is expected to be true for these entries.
const std::string kEditor = "https://tracel.orrendal.com/*";
const std::string kApex = "https://orrendal.com/*";

TEST(AccessTable, KeysEntriesAndOrigins) {
  const AccessTable& t = table();
  EXPECT_EQ(t.granted_commands.size(), 118u);
  std::size_t entries = 0, local = 0, remote = 0;
  for (const auto& [key, grants] : t.granted_commands) {
    // Each grant expands to three entries, so a key's entry count must be a multiple of three;
    // ASSERT ends this test before the loop below could index past the end.
    ASSERT_EQ(grants.size() % 3, 0u) << key;
    // Stepping by three reads one grant at a time: position i is the local entry, i + 1 the editor
    // entry and i + 2 the apex entry, so the order of entries is part of what is checked.
    for (std::size_t i = 0; i < grants.size(); i += 3) {
      // One grant is three entries, identical but for the origin: local, editor, apex.
      EXPECT_TRUE(grants[i].origin_rule.local) << key;
      EXPECT_FALSE(grants[i + 1].origin_rule.local) << key;
      EXPECT_EQ(grants[i + 1].origin_rule.source, kEditor) << key;
      EXPECT_TRUE(grants[i + 1].origin_rule.pattern) << key;
      EXPECT_EQ(grants[i + 2].origin_rule.source, kApex) << key;
      EXPECT_TRUE(grants[i + 2].origin_rule.pattern) << key;
      // All three copies of a grant share one scope reference, so a command gets the same scope
      // whichever of the three origins calls it.
      EXPECT_EQ(grants[i].scope_ref, grants[i + 1].scope_ref) << key;
      EXPECT_EQ(grants[i].scope_ref, grants[i + 2].scope_ref) << key;
    }
    // Every entry allows only window "main" and has no web-view patterns, so window labels alone
    // decide admission for every command.
    for (const CommandGrant& g : grants) {
      EXPECT_EQ(g.window_patterns, Strings{"main"}) << key;
      EXPECT_TRUE(g.webview_patterns.empty()) << key;
      ++entries;
      (g.origin_rule.local ? local : remote) += 1;
    }
  }
  // The totals agree with each other: 151 grants times three gives 453 entries, of which 151 are
  // local and 302 remote (two remote entries per grant).
  EXPECT_EQ(entries, 453u);
  EXPECT_EQ(local, 151u);
  EXPECT_EQ(remote, 302u);
  EXPECT_TRUE(t.refused_commands.empty());
  EXPECT_TRUE(t.service_scope_records.empty());
}

TEST(AccessTable, KeysPerServiceAndGrantsPerKey) {
  std::map<std::string, std::size_t> per_service;
  std::map<std::size_t, std::size_t> keys_by_grants;
  std::size_t grants = 0;
  for (const auto& [key, entries] : table().granted_commands) {
    const auto name = split_command_key(key);
    ASSERT_TRUE(name) << key;
    ++per_service[std::string(name->service)];
    // Dividing by three turns a key's entry count back into its grant count; e.g. a key with 6
    // entries counts under 2 grants.
    ++keys_by_grants[entries.size() / 3];
    grants += entries.size() / 3;
  }
  // The per-service counts add up to 118, the same as the number of keys.
  EXPECT_EQ(per_service, (std::map<std::string, std::size_t>{{"app", 8},
                                                             {"deep-link", 1},
                                                             {"dialog", 2},
                                                             {"event", 4},
                                                             {"fs", 6},
                                                             {"image", 5},
                                                             {"menu", 22},
                                                             {"opener", 1},
                                                             {"os", 7},
                                                             {"path", 8},
                                                             {"resources", 1},
                                                             {"tray", 12},
                                                             {"updater", 4},
                                                             {"webview", 4},
                                                             {"window", 33}}));
  // 86 + 31 + 1 = 118 keys, and 86·1 + 31·2 + 1·3 = 151 grants, matching the 151 local entries
  // counted above.
  EXPECT_EQ(keys_by_grants, (std::map<std::size_t, std::size_t>{{1, 86}, {2, 31}, {3, 1}}));
  EXPECT_EQ(grants, 151u);
}

TEST(AccessTable, GrantsOfChosenCommands) {
  struct Row {
    const char* key;
    std::size_t grants;
  };
  const Row rows[] = {
      {"plugin:window|is_maximized", 3},
      {"plugin:event|emit", 2},
      {"plugin:event|unlisten", 2},
      {"plugin:window|title", 2},
      {"plugin:window|internal_toggle_maximize", 2},
      {"plugin:window|start_dragging", 1},
      {"plugin:window|toggle_maximize", 1},
      {"plugin:window|close", 1},
      {"plugin:window|minimize", 1},
      {"plugin:window|set_title", 1},
      {"plugin:resources|close", 1},
      {"plugin:app|corlith_version", 1},
      {"plugin:tray|new", 1},
      {"plugin:webview|internal_toggle_devtools", 1},
      {"plugin:updater|download_and_install", 1},
      {"plugin:deep-link|get_current", 1},
      {"plugin:os|exe_extension", 1},
  };
  for (const Row& row : rows) {
    const auto found = table().granted_commands.find(row.key);
    ASSERT_NE(found, table().granted_commands.end()) << row.key;
    // Each row gives grants, so the expected entry count is three times that.
    EXPECT_EQ(found->second.size(), 3 * row.grants) << row.key;
  }
}

TEST(AccessTable, ScopeReferencesOnExactlyTheScopedCommands) {
  std::map<std::string, std::uint64_t> scoped;
  for (const auto& [key, grants] : table().granted_commands) {
    for (const CommandGrant& g : grants) {
      // A later entry overwrites an earlier one for the same key; the check at the end of this
      // test shows every scoped key has exactly one grant, so nothing is lost.
      if (g.scope_ref) scoped[key] = *g.scope_ref;
    }
  }
  // Several keys may point at one record: three file-writing commands all refer to record 5.
  EXPECT_EQ(scoped, (std::map<std::string, std::uint64_t>{{"plugin:opener|open_url", 1},
                                                          {"plugin:fs|write_text_file", 2},
                                                          {"plugin:fs|read_text_file", 3},
                                                          {"plugin:fs|read_file", 4},
                                                          {"plugin:fs|write_file", 5},
                                                          {"plugin:fs|open", 5},
                                                          {"plugin:fs|write", 5}}));
  for (const auto& [key, id] : scoped)
    EXPECT_EQ(table().granted_commands.at(key).size(), 3u) << key;
}

TEST(AccessTable, ScopeRecords) {
  using J = std::vector<nlohmann::json>;
  // Builds a list of one-member JSON objects; e.g. of("url", {"mailto:*"}) gives [{"url":
  // "mailto:*"}].
  auto of = [](const char* member, std::initializer_list<const char*> values) {
    J out;
    for (const char* v : values) out.push_back({{member, v}});
    return out;
  };
  const auto& records = table().scope_records;
  ASSERT_EQ(records.size(), 5u);
  // The map is ordered, so with five records, a smallest key of 1 and a largest of 5, the keys are
  // exactly 1 to 5.
  EXPECT_EQ(records.begin()->first, 1u);
  EXPECT_EQ(records.rbegin()->first, 5u);
  EXPECT_EQ(records.at(1).allow_entries,
            of("url", {"https://orrendal.com", "https://orrendal.com/**", "https://*.orrendal.com",
                       "https://*.orrendal.com/**", "https://github.com/**",
                       "https://*.github.com/**", "https://developer.mozilla.org/**", "mailto:*"}));
  EXPECT_TRUE(records.at(1).deny_entries.empty());
  const J allow =
      of("path", {"$DESKTOP/**", "$DOCUMENT/**", "$DOWNLOAD/**", "$PICTURE/**", "$PUBLIC/**"});
  const J deny = of("path", {"$HOME/.ssh/**", "$HOME/.aws/**", "$HOME/.gnupg/**",
                             "$HOME/.config/**", "$HOME/Library/Keychains/**",
                             "$HOME/Library/LaunchAgents/**", "$HOME/Library/LaunchDaemons/**"});
  // Records 2 to 5 hold the same path lists; only record 1 holds URLs.
  for (std::uint64_t id = 2; id <= 5; ++id) {
    EXPECT_EQ(records.at(id).allow_entries, allow) << id;
    EXPECT_EQ(records.at(id).deny_entries, deny) << id;
  }
}

TEST(AccessTable, EveryCallBuildsAnIndependentCopy) {
  AccessTable a = generated_access_table();
  a.granted_commands.clear();
  // Clearing a's commands leaves a later call untouched, which returns the full 118 keys again.
  EXPECT_EQ(generated_access_table().granted_commands.size(), 118u);
}

}  // namespace
}  // namespace corlith
