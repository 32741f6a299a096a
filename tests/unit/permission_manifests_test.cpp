/*
 * Checks the permission manifests built by generated_permission_manifests. It covers which entry
 * keys exist; how many commands, permissions, sets and scope entries each entry holds; the
 * allow/deny naming rule in the core entries; and what particular references grant. reach turns a
 * reference such as "core:window:default" into the "service|command" strings it allows. It does
 * this by expanding sets recursively through expand and expand_local, following only allowed
 * commands and ignoring denials and scopes. Every test reads the same manifests through
 * manifests().
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "corlith/access/access_generated.hpp"

namespace corlith {
namespace {

using Strings = std::vector<std::string>;

// The function-local static is built on the first call and shared by every test after it.
const PermissionManifests& manifests() {
  static const PermissionManifests m = generated_permission_manifests();
  return m;
}

// Commands of an entry: each has exactly one permission that denies it alone.
std::set<std::string> commands_of(const PermissionManifest& m) {
  // A command denied by several permissions is counted once, since the set drops duplicates. A
  // command that no permission denies is not counted at all.
  std::set<std::string> out;
  for (const auto& [id, p] : m.permissions)
    out.insert(p.commands_denied.begin(), p.commands_denied.end());
  return out;
}

std::size_t scope_entries_of(const PermissionManifest& m) {
  std::size_t n = 0;
  // An absent scope list counts as zero. Opener's four entries all come from the four URL patterns
  // of allow-default-urls.
  for (const auto& [id, p] : m.permissions) n += p.scope_allowed ? p.scope_allowed->size() : 0;
  return n;
}

// Test-side expansion of a reference into "service key|command" texts it allows.
void expand(const std::string& reference, std::set<std::string>& out);

// Resolves an id within one service. "default" means the default set, and a set name expands its
// members. Anything else must be a permission, which contributes only its allowed commands. at()
// throws for an unknown service or id, failing the test.
void expand_local(const std::string& service, const std::string& id, std::set<std::string>& out) {
  const PermissionManifest& m = manifests().at(service);
  const PermissionSetDefinition* set = nullptr;
  if (id == "default") {
    // Dereferences without a check; EntrySizes asserts that every entry has a default set.
    set = &*m.default_set;
  } else if (m.sets.contains(id)) {
    set = &m.sets.at(id);
  } else {
    for (const std::string& c : m.permissions.at(id).commands_allowed)
      out.insert(service + "|" + c);
    return;
  }
  for (const std::string& member : set->members) {
    // A member with a colon names another entry, such as "core:path:default"; a member without one
    // is local to this service.
    if (member.find(':') != std::string::npos) {
      expand(member, out);
    } else {
      expand_local(service, member, out);
    }
  }
}

void expand(const std::string& reference, std::set<std::string>& out) {
  // Splitting at the last colon keeps multi-part service keys whole. "core:window:allow-close"
  // gives "core:window" and "allow-close", and "core:default" gives "core" and "default".
  const std::size_t colon = reference.rfind(':');
  expand_local(reference.substr(0, colon), reference.substr(colon + 1), out);
}

std::set<std::string> reach(const std::string& reference) {
  // Starts from an empty set on every call, so results for different references never mix.
  std::set<std::string> out;
  expand(reference, out);
  return out;
}

// The expected order is byte order: "core" precedes every "core:..." key, and those precede
// "deep-link".
TEST(PermissionManifests, KeysInOrder) {
  Strings keys;
  for (const auto& [key, m] : manifests()) keys.push_back(key);
  EXPECT_EQ(keys, (Strings{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                           "core:resources", "core:tray", "core:webview", "core:window",
                           "deep-link", "dialog", "fs", "opener", "os", "updater"}));
}

TEST(PermissionManifests, EntrySizes) {
  struct Row {
    const char* key;
    // The columns are distinct denied commands, permissions, sets, default members and total scope
    // entries.
    std::size_t commands, permissions, sets, default_members, scope_entries;
  };
  // In every core: row the permission count is twice the command count, one allow and one deny
  // each; for example, core:window has 78 commands and 156 permissions.
  const Row rows[] = {
      {"core", 0, 0, 0, 9, 0},
      {"core:app", 15, 30, 0, 8, 0},
      {"core:event", 4, 8, 0, 4, 0},
      {"core:image", 5, 10, 0, 5, 0},
      {"core:menu", 22, 44, 0, 22, 0},
      {"core:path", 8, 16, 0, 8, 0},
      {"core:resources", 1, 2, 0, 1, 0},
      {"core:tray", 12, 24, 0, 12, 0},
      {"core:webview", 18, 36, 0, 4, 0},
      {"core:window", 78, 156, 0, 28, 0},
      {"deep-link", 4, 8, 0, 1, 0},
      {"dialog", 3, 10, 0, 3, 0},
      {"fs", 27, 140, 151, 3, 145},
      {"opener", 3, 7, 0, 3, 4},
      {"os", 8, 16, 0, 7, 0},
      {"updater", 4, 8, 0, 4, 0},
  };
  std::size_t core_commands = 0, core_permissions = 0, core_members = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const PermissionManifest& m = manifests().at(row.key);
    EXPECT_EQ(commands_of(m).size(), row.commands);
    EXPECT_EQ(m.permissions.size(), row.permissions);
    EXPECT_EQ(m.sets.size(), row.sets);
    // ASSERT returns from the whole test, so a missing default set stops it before the
    // dereferences below.
    ASSERT_TRUE(m.default_set);
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->members.size(), row.default_members);
    EXPECT_EQ(scope_entries_of(m), row.scope_entries);
    EXPECT_FALSE(m.scope_schema);
    // The bare "core" key is left out of the sums.
    if (std::string(row.key).starts_with("core:")) {
      core_commands += row.commands;
      core_permissions += m.permissions.size();
      core_members += m.default_set->members.size();
    }
  }
  // The core: rows give 15+4+5+22+8+1+12+18+78 = 163 commands and twice that, 326, permissions.
  // Their default members give 8+4+5+22+8+1+12+4+28 = 92.
  EXPECT_EQ(core_commands, 163u);
  EXPECT_EQ(core_permissions, 326u);
  EXPECT_EQ(core_members, 92u);
}

TEST(PermissionManifests, RecordsCarryNoDescriptionsPlatformsOrVersions) {
  for (const auto& [key, m] : manifests()) {
    for (const auto& [id, p] : m.permissions) {
      // Each record's identifier must equal the key it is stored under.
      EXPECT_EQ(p.identifier, id);
      EXPECT_FALSE(p.description) << key << ":" << id;
      EXPECT_FALSE(p.scope_denied) << key << ":" << id;
      EXPECT_FALSE(p.platforms) << key << ":" << id;
      EXPECT_FALSE(p.version) << key << ":" << id;
    }
    for (const auto& [id, s] : m.sets) {
      EXPECT_EQ(s.identifier, id);
      EXPECT_EQ(s.description, "");
    }
  }
}

// Every command C has "allow-X" allowing only C and "deny-X" denying only C (X: "_" -> "-").
TEST(PermissionManifests, CommandRuleInCoreEntries) {
  for (const auto& [key, m] : manifests()) {
    if (!key.starts_with("core:")) continue;
    for (const std::string& c : commands_of(m)) {
      std::string x = c;
      // For example, "set_icon" becomes "set-icon", so the pair is "allow-set-icon" and
      // "deny-set-icon".
      for (char& ch : x) ch = ch == '_' ? '-' : ch;
      const PermissionDefinition& allow = m.permissions.at("allow-" + x);
      const PermissionDefinition& deny = m.permissions.at("deny-" + x);
      EXPECT_EQ(allow.commands_allowed, Strings{c}) << key;
      EXPECT_TRUE(allow.commands_denied.empty()) << key;
      EXPECT_TRUE(deny.commands_allowed.empty()) << key;
      EXPECT_EQ(deny.commands_denied, Strings{c}) << key;
      EXPECT_FALSE(allow.scope_allowed) << key;
    }
    // Core default sets name only local allow permissions, never sets or other entries.
    for (const std::string& member : m.default_set->members) {
      EXPECT_TRUE(member.starts_with("allow-") && m.permissions.contains(member))
          << key << " " << member;
    }
  }
  const PermissionManifest& menu = manifests().at("core:menu");
  // Long names keep every word, with each underscore turned into a hyphen.
  EXPECT_EQ(menu.permissions.at("allow-set-as-windows-menu-for-nsapp").commands_allowed,
            Strings{"set_as_windows_menu_for_nsapp"});
  EXPECT_EQ(manifests()
                .at("core:tray")
                .permissions.at("allow-set-show-menu-on-left-click")
                .commands_allowed,
            Strings{"set_show_menu_on_left_click"});
  EXPECT_EQ(manifests()
                .at("core:tray")
                .permissions.at("allow-set-icon-with-as-template")
                .commands_allowed,
            Strings{"set_icon_with_as_template"});
  EXPECT_EQ(manifests().at("core:app").permissions.at("allow-corlith-version").commands_allowed,
            Strings{"corlith_version"});
}

TEST(PermissionManifests, CoreDefaultReachesTheNinetyTwoDefaultCommands) {
  const std::set<std::string> reached = reach("core:default");
  // This matches the 92 default members summed above, so the nine entry defaults never reach the
  // same command twice.
  EXPECT_EQ(reached.size(), 92u);
  EXPECT_EQ(manifests().at("core").default_set->members,
            (Strings{"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"}));
  // The bare core entry holds only its default set.
  EXPECT_TRUE(manifests().at("core").permissions.empty());
  // The tray's twelve commands come along although no tray service runs.
  std::size_t tray = 0;
  // Each bool adds as 0 or 1.
  for (const std::string& c : reached) tray += c.starts_with("core:tray|");
  EXPECT_EQ(tray, 12u);
}

TEST(PermissionManifests, CoreEdgeCases) {
  // The same permission name in two entries reaches only its own entry's command.
  EXPECT_EQ(reach("core:resources:allow-close"), std::set<std::string>{"core:resources|close"});
  EXPECT_EQ(reach("core:window:allow-close"), std::set<std::string>{"core:window|close"});
  // A shared command name is a separate permission in each entry.
  for (const char* key : {"core:image", "core:menu", "core:tray"}) {
    EXPECT_EQ(reach(std::string(key) + ":allow-new"),
              std::set<std::string>{std::string(key) + "|new"});
  }
  for (const char* key : {"core:menu", "core:tray", "core:window"}) {
    EXPECT_EQ(reach(std::string(key) + ":allow-set-icon"),
              std::set<std::string>{std::string(key) + "|set_icon"});
  }
  const std::set<std::string> window_default = reach("core:window:default");
  EXPECT_TRUE(window_default.contains("core:window|internal_toggle_maximize"));
  // toggle_maximize stays out of the default while its internal variant is in.
  EXPECT_FALSE(window_default.contains("core:window|toggle_maximize"));
  for (const char* c : {"close", "minimize", "set_title", "start_dragging", "toggle_maximize"}) {
    EXPECT_FALSE(window_default.contains(std::string("core:window|") + c)) << c;
  }
  // Twenty-eight members, each allowing one command, reach 28 commands.
  EXPECT_EQ(window_default.size(), 28u);
  EXPECT_EQ(reach("core:webview:default"),
            (std::set<std::string>{"core:webview|get_all_webviews", "core:webview|webview_position",
                                   "core:webview|webview_size",
                                   "core:webview|internal_toggle_devtools"}));
}

TEST(PermissionManifests, PluginEdgeCases) {
  const auto& fs = manifests().at("fs");
  // Allowing write_file also grants open and write, but the matching deny names write_file alone.
  EXPECT_EQ(fs.permissions.at("allow-write-file").commands_allowed,
            (Strings{"write_file", "open", "write"}));
  EXPECT_EQ(fs.permissions.at("deny-write-file").commands_denied, Strings{"write_file"});
  EXPECT_EQ(fs.permissions.at("allow-read-text-file-lines").commands_allowed,
            (Strings{"read_text_file_lines", "read_text_file_lines_next"}));
  EXPECT_EQ(fs.permissions.at("deny-read-text-file-lines").commands_denied,
            Strings{"read_text_file_lines"});
  EXPECT_EQ(fs.permissions.at("allow-read-text-file-lines-next").commands_allowed,
            Strings{"read_text_file_lines_next"});

  const auto& dialog = manifests().at("dialog");
  // Two permission names map to the single message command, and no allow-ask-dialog permission
  // exists.
  EXPECT_EQ(reach("dialog:allow-ask"), std::set<std::string>{"dialog|message"});
  EXPECT_EQ(reach("dialog:allow-confirm"), std::set<std::string>{"dialog|message"});
  EXPECT_EQ(dialog.permissions.at("deny-confirm").commands_denied, Strings{"message"});
  EXPECT_FALSE(dialog.permissions.contains("allow-ask-dialog"));
  EXPECT_EQ(dialog.default_set->members, (Strings{"allow-message", "allow-save", "allow-open"}));

  const std::set<std::string> os_default = reach("os:default");
  // The default reaches seven of the eight os commands; hostname has to be allowed on its own.
  EXPECT_EQ(os_default.size(), 7u);
  EXPECT_FALSE(os_default.contains("os|hostname"));
  EXPECT_EQ(reach("os:allow-hostname"), std::set<std::string>{"os|hostname"});

  EXPECT_EQ(reach("deep-link:default"), std::set<std::string>{"deep-link|get_current"});
  EXPECT_EQ(reach("updater:default"),
            (std::set<std::string>{"updater|check", "updater|download", "updater|install",
                                   "updater|download_and_install"}));

  const auto& opener = manifests().at("opener");
  const auto& urls = opener.permissions.at("allow-default-urls");
  // This permission grants no command, only scope entries, while the plain allow-open-url carries
  // no scope.
  EXPECT_TRUE(urls.commands_allowed.empty());
  ASSERT_TRUE(urls.scope_allowed);
  EXPECT_EQ(*urls.scope_allowed, (std::vector<nlohmann::json>{{{"url", "mailto:*"}},
                                                              {{"url", "tel:*"}},
                                                              {{"url", "http://*"}},
                                                              {{"url", "https://*"}}}));
  EXPECT_FALSE(opener.permissions.at("allow-open-url").scope_allowed);
  EXPECT_EQ(opener.default_set->members,
            (Strings{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));

  // fs:default reaches two scope identifiers standing as command names, and denies nothing.
  EXPECT_EQ(reach("fs:default"),
            (std::set<std::string>{"fs|mkdir", "fs|read_dir", "fs|read_file", "fs|read_text_file",
                                   "fs|read_text_file_lines", "fs|read_text_file_lines_next",
                                   "fs|exists", "fs|scope-app-index", "fs|scope-app-recursive"}));
  // deny-default is a member of the fs default, and it expands to two permissions that hold
  // nothing, which is why fs:default denies nothing through it.
  EXPECT_EQ(fs.sets.at("deny-default").members,
            (Strings{"deny-webview-data-linux", "deny-webview-data-windows"}));
  for (const char* empty : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    const auto& p = fs.permissions.at(empty);
    EXPECT_TRUE(p.commands_allowed.empty() && p.commands_denied.empty() && !p.scope_allowed)
        << empty;
  }
}

TEST(PermissionManifests, FileScopePermissionsAndSets) {
  const auto& fs = manifests().at("fs");
  using J = std::vector<nlohmann::json>;
  // Builds the list of {"path": p} objects that a file scope entry holds.
  auto paths = [](std::initializer_list<const char*> ps) {
    J out;
    for (const char* p : ps) out.push_back({{"path", p}});
    return out;
  };
  EXPECT_EQ(*fs.permissions.at("scope-desktop-recursive").scope_allowed,
            paths({"$DESKTOP", "$DESKTOP/**"}));
  EXPECT_EQ(*fs.permissions.at("scope-home").scope_allowed, paths({"$HOME", "$HOME/*"}));
  EXPECT_EQ(*fs.permissions.at("scope-app-index").scope_allowed,
            paths({"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  EXPECT_EQ(*fs.permissions.at("scope-appdata-index").scope_allowed, paths({"$APPDATA"}));
  // scope-app has ten entries, and the second is the single-level $APPCONFIG pattern.
  EXPECT_EQ(fs.permissions.at("scope-app").scope_allowed->size(), 10u);
  EXPECT_EQ(fs.permissions.at("scope-app").scope_allowed->at(1),
            nlohmann::json({{"path", "$APPCONFIG/*"}}));
  EXPECT_EQ(fs.permissions.at("scope-app-recursive").scope_allowed->size(), 10u);
  EXPECT_EQ(*fs.permissions.at("scope-public").scope_allowed, paths({"$PUBLIC", "$PUBLIC/*"}));
  // Each of these sets pairs a command permission with a scope permission.
  EXPECT_EQ(fs.sets.at("allow-document-read-recursive").members,
            (Strings{"read-all", "scope-document-recursive"}));
  EXPECT_EQ(fs.sets.at("allow-picture-meta").members,
            (Strings{"read-meta", "scope-picture-index"}));
  EXPECT_EQ(fs.sets.at("allow-app-write").members, (Strings{"write-all", "scope-app"}));
  EXPECT_EQ(fs.default_set->members, (Strings{"create-app-specific-dirs",
                                              "read-app-specific-dirs-recursive", "deny-default"}));
  EXPECT_EQ(fs.permissions.at("read-meta").commands_allowed,
            (Strings{"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
  // Directory sets carry no path entries of their own.
  EXPECT_TRUE(reach("fs:allow-desktop-read").contains("fs|read_file"));
}

}  // namespace
}  // namespace corlith
