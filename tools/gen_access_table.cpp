// Build-time expansion of the capability through the services' permission sets into the
// resolved access table, emitted with the permission sets as C++ tables of literals.
//
//   gen_access_table --out FILE.cpp --capability FILE MANIFEST.json...
//
// Every failure names what is wrong and exits with status 1, which fails the build.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpp_literal.hpp"

using nlohmann::json;

namespace {

// Caught in main, which prints the message with the tool's prefix and returns status 1.
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Scope lists are optional because absence differs from an empty list. Pool::entries marks absence
// with a false flag, and resolve rejects a reached permission when either list is present, even if
// it is empty.
struct Permission {
  std::string identifier;
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
  std::optional<std::vector<json>> scope_allowed;
  std::optional<std::vector<json>> scope_denied;
};

// Members without a colon name a permission or set in the same service; members with one are
// qualified "service:id" references, as expand_local treats them.
struct Set {
  std::string identifier;
  std::vector<std::string> members;
};

// The std::map members keep identifiers in ascending order, and emit relies on that order. The
// default set is held apart from sets and is reached only through the identifier "default".
struct Manifest {
  std::optional<Set> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, Set> sets;
};

using Manifests = std::map<std::string, Manifest>;

// scoped is true whenever the object form carried "allow" or "deny", even with empty lists, so
// such a reference still receives its own scope row.
struct Reference {
  std::string text;
  bool scoped = false;
  std::vector<json> allow;
  std::vector<json> deny;
};

struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = false;
  std::vector<std::string> remote;
  std::vector<Reference> references;
};

// origin indexes the capability's origins, with the local pages at 0 when granted. scope is a
// 1-based index into Resolved::scopes, so 0 can mean no scope.
struct Entry {
  std::string key;
  std::size_t origin = 0;   // local pages first when granted, then the remote patterns
  std::uint64_t scope = 0;  // 0 none
};

// Both an unreadable path and a parse error become a BuildError prefixed with the path.
json read_json(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw BuildError(path + ": cannot be read");
  try {
    return json::parse(in);
  } catch (const json::exception& e) {
    throw BuildError(path + ": " + e.what());
  }
}

// Only rejects non-objects and unknown member names, so a misspelt field fails the build. It does
// not require any known field to be present.
void only_fields(const json& object, const std::set<std::string>& known, const std::string& where) {
  if (!object.is_object()) throw BuildError(where + ": expected an object");
  for (const auto& [name, value] : object.items()) {
    if (!known.contains(name)) throw BuildError(where + ": unknown field \"" + name + "\"");
  }
}

// A missing member yields an empty list; a present member must be an array whose items are all
// strings.
std::vector<std::string> strings(const json& object, const char* name, const std::string& where) {
  std::vector<std::string> out;
  if (!object.contains(name)) return out;
  const json& list = object.at(name);
  if (!list.is_array()) throw BuildError(where + ": \"" + name + "\" must be a list");
  for (const json& item : list) {
    if (!item.is_string()) throw BuildError(where + ": \"" + name + "\" must hold texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Scope entries are objects whose members are texts, so they can be emitted member by member.
std::vector<json> scope_entries(const json& list, const std::string& where) {
  // The list itself may be empty, but each entry must be a non-empty object whose members are all
  // strings.
  if (!list.is_array()) throw BuildError(where + ": scope entries must be a list");
  for (const json& entry : list) {
    if (!entry.is_object() || entry.empty())
      throw BuildError(where + ": scope entry must be an object");
    for (const auto& [name, value] : entry.items()) {
      if (!value.is_string())
        throw BuildError(where + ": scope member \"" + name + "\" must be a text");
    }
  }
  return list.get<std::vector<json>>();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains from is not
  // expanded again. For example, replace_all("{dir}/{dir}", "{dir}", "home") gives "home/home".
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// replace lets a listed permission override one generated from a command. Without it, a second
// identifier is an error.
void add_permission(Manifest& m, Permission p, bool replace, const std::string& where) {
  if (!replace && m.permissions.contains(p.identifier)) {
    throw BuildError(where + ": permission \"" + p.identifier + "\" defined twice");
  }
  m.permissions[p.identifier] = std::move(p);
}

void add_set(Manifest& m, Set s, const std::string& where) {
  if (m.sets.contains(s.identifier))
    throw BuildError(where + ": set \"" + s.identifier + "\" defined twice");
  m.sets.emplace(s.identifier, std::move(s));
}

// Per-directory scope permissions and sets, written once as templates over {dir} and {var}.
void add_directory_scopes(Manifest& m, const json& scopes, const std::string& where) {
  // "permissions" and "sets" are read with at, so a missing one throws a json exception, which
  // main reports as a failure.
  only_fields(scopes, {"keys", "variables", "permissions", "sets"}, where + " directory_scopes");
  const json variables = scopes.value("variables", json::object());
  for (const std::string& dir : strings(scopes, "keys", where)) {
    std::vector<std::string> vars;
    // A key without its own variables list gets one variable, "$" plus the key in upper case. For
    // example, key "home" yields "$HOME".
    if (variables.contains(dir)) {
      vars = strings(variables, dir.c_str(), where);
    } else {
      std::string upper = dir;
      // The cast to unsigned char keeps bytes above 0x7f from reaching toupper as negative values.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      vars.push_back("$" + upper);
    }
    for (const json& t : scopes.at("permissions")) {
      only_fields(t, {"identifier", "paths"}, where + " directory scope permission");
      Permission p;
      p.identifier = replace_all(t.at("identifier").get<std::string>(), "{dir}", dir);
      std::vector<json> entries;
      for (const std::string& var : vars) {
        for (const std::string& path : strings(t, "paths", where)) {
          entries.push_back(json{{"path", replace_all(path, "{var}", var)}});
        }
      }
      p.scope_allowed = std::move(entries);
      // Directory scopes are added after the listed permissions and without replace, so a template
      // identifier that repeats any earlier permission fails the build.
      add_permission(m, std::move(p), false, where);
    }
    for (const json& t : scopes.at("sets")) {
      only_fields(t, {"identifier", "members"}, where + " directory scope set");
      Set s;
      s.identifier = replace_all(t.at("identifier").get<std::string>(), "{dir}", dir);
      for (const std::string& member : strings(t, "members", where)) {
        s.members.push_back(replace_all(member, "{dir}", dir));
      }
      add_set(m, std::move(s), where);
    }
  }
}

std::string hyphenated(std::string command) {
  for (char& c : command) {
    if (c == '_') c = '-';
  }
  return command;
}

// The order of steps matters. Command permissions come first so that listed permissions can
// replace them. Sets and directory scopes follow. The final loop rejects any identifier that is
// both a permission and a set.
void load_manifest(Manifests& manifests, const std::string& path) {
  const json doc = read_json(path);
  only_fields(doc, {"key", "commands", "permissions", "default_set", "sets", "directory_scopes"},
              path);
  if (!doc.contains("key") || !doc.at("key").is_string())
    throw BuildError(path + ": \"key\" missing");
  const std::string key = doc.at("key").get<std::string>();
  if (manifests.contains(key))
    throw BuildError(path + ": service key \"" + key + "\" defined twice");
  // operator[] inserts the empty manifest, which the following steps fill in place.
  Manifest& m = manifests[key];

  // One allow and one deny permission per command; listed permissions may replace them.
  for (const std::string& command : strings(doc, "commands", path)) {
    // For command "read_file", this yields "allow-read-file" and "deny-read-file". Both keep the
    // command's own name, with its underscores, in their lists.
    add_permission(m, Permission{"allow-" + hyphenated(command), {command}, {}, {}, {}}, false,
                   path);
    add_permission(m, Permission{"deny-" + hyphenated(command), {}, {command}, {}, {}}, false,
                   path);
  }
  for (const json& p : doc.value("permissions", json::array())) {
    only_fields(
        p, {"identifier", "commands_allowed", "commands_denied", "scope_allowed", "scope_denied"},
        path);
    Permission perm;
    // A missing or non-text identifier throws a json exception, which main reports with status 1.
    perm.identifier = p.at("identifier").get<std::string>();
    perm.allowed = strings(p, "commands_allowed", path);
    perm.denied = strings(p, "commands_denied", path);
    if (p.contains("scope_allowed"))
      perm.scope_allowed = scope_entries(p.at("scope_allowed"), path);
    if (p.contains("scope_denied")) perm.scope_denied = scope_entries(p.at("scope_denied"), path);
    add_permission(m, std::move(perm), true, path);
  }
  for (const json& s : doc.value("sets", json::array())) {
    only_fields(s, {"identifier", "members"}, path);
    add_set(m, Set{s.at("identifier").get<std::string>(), strings(s, "members", path)}, path);
  }
  if (doc.contains("directory_scopes")) add_directory_scopes(m, doc.at("directory_scopes"), path);
  if (doc.contains("default_set"))
    m.default_set = Set{"default", strings(doc, "default_set", path)};

  for (const auto& [id, perm] : m.permissions) {
    if (m.sets.contains(id))
      throw BuildError(path + ": \"" + id + "\" is both a permission and a set");
  }
}

// "identifier" and "description" are accepted but not read. "permissions" is required through at.
// "local" defaults to false.
Capability load_capability(const std::string& path) {
  const json doc = read_json(path);
  only_fields(
      doc, {"identifier", "description", "windows", "webviews", "local", "remote", "permissions"},
      path);
  Capability cap;
  cap.windows = strings(doc, "windows", path);
  cap.webviews = strings(doc, "webviews", path);
  cap.local = doc.value("local", false);
  if (doc.contains("remote")) {
    only_fields(doc.at("remote"), {"urls"}, path + " remote");
    cap.remote = strings(doc.at("remote"), "urls", path);
  }
  // At least one origin is required, because resolve emits one row per origin and would otherwise
  // emit none.
  if (!cap.local && cap.remote.empty()) throw BuildError(path + ": grants no origin");
  for (const json& item : doc.at("permissions")) {
    Reference ref;
    if (item.is_string()) {
      ref.text = item.get<std::string>();
    } else {
      only_fields(item, {"identifier", "allow", "deny"}, path + " permission");
      ref.text = item.at("identifier").get<std::string>();
      // The object form supplies identifier and optional scope lists; the string form is an
      // unscoped reference.
      ref.scoped = item.contains("allow") || item.contains("deny");
      if (item.contains("allow")) ref.allow = scope_entries(item.at("allow"), path);
      if (item.contains("deny")) ref.deny = scope_entries(item.at("deny"), path);
    }
    cap.references.push_back(std::move(ref));
  }
  return cap;
}

// A reached permission: its service key and identifier.
using Reached = std::vector<std::pair<std::string, std::string>>;

void expand_local(const Manifests& manifests, const std::string& service, const std::string& id,
                  const std::string& named_by, Reached& out, std::set<std::string>& visiting);

void expand(const Manifests& manifests, const std::string& reference, const std::string& named_by,
            Reached& out, std::set<std::string>& visiting) {
  // The split is at the last colon, so a service key may itself contain colons. For example,
  // "core:event:default" gives service "core:event" and id "default".
  const std::size_t colon = reference.rfind(':');
  if (colon == std::string::npos)
    throw BuildError(named_by + ": \"" + reference + "\" is not a qualified reference");
  expand_local(manifests, reference.substr(0, colon), reference.substr(colon + 1), named_by, out,
               visiting);
}

// The id is looked up in a fixed order: "default" first, then a named set, then a permission. A
// permission is appended to out once, in first-reached order. A set recurses into its members.
// visiting holds only the current chain of sets.
void expand_local(const Manifests& manifests, const std::string& service, const std::string& id,
                  const std::string& named_by, Reached& out, std::set<std::string>& visiting) {
  const std::string full = service + ":" + id;
  const auto m = manifests.find(service);
  if (m == manifests.end())
    throw BuildError(named_by + ": \"" + full + "\" names no service \"" + service + "\"");
  const Set* set = nullptr;
  if (id == "default") {
    if (!m->second.default_set)
      throw BuildError(named_by + ": \"" + full + "\" names no default set");
    set = &*m->second.default_set;
  } else if (const auto s = m->second.sets.find(id); s != m->second.sets.end()) {
    set = &s->second;
  } else if (m->second.permissions.contains(id)) {
    const std::pair<std::string, std::string> reached{service, id};
    for (const auto& r : out) {
      // The linear search keeps out free of duplicates while preserving the order in which
      // permissions were reached.
      if (r == reached) return;
    }
    out.push_back(reached);
    return;
  } else {
    throw BuildError(named_by + ": \"" + full + "\" names no permission or set");
  }
  // A set already on the current chain means a cycle; reaching the same set through two separate
  // paths is allowed because of the erase below.
  if (!visiting.insert(full).second)
    throw BuildError(named_by + ": set \"" + full + "\" contains itself");
  for (const std::string& member : set->members) {
    if (member.find(':') != std::string::npos) {
      expand(manifests, member, full, out, visiting);
    } else {
      expand_local(manifests, service, member, full, out, visiting);
    }
  }
  visiting.erase(full);
}

// The prefix "core:" is dropped from the service key. For example, ("core:event", "listen") gives
// "plugin:event|listen", and ("fs", "read") gives "plugin:fs|read".
std::string command_key(const std::string& service, const std::string& command) {
  const std::string core = "core:";
  const std::string name = service.starts_with(core) ? service.substr(core.size()) : service;
  return "plugin:" + name + "|" + command;
}

struct Resolved {
  // scopes pairs each scope id with the reference it came from. emit reads the reference's allow
  // and deny lists, so the capability must outlive this value.
  std::vector<Entry> granted;  // in ascending key order, reference order within a key
  std::vector<Entry> refused;
  std::vector<std::pair<std::uint64_t, const Reference*>> scopes;
};

Resolved resolve(const Manifests& manifests, const Capability& cap, const std::string& cap_path) {
  // Local pages count as one origin, at index 0, ahead of the remote patterns.
  const std::size_t origins = (cap.local ? 1 : 0) + cap.remote.size();
  std::map<std::string, std::vector<std::uint64_t>> granted;
  std::map<std::string, std::vector<std::uint64_t>> refused;
  Resolved out;
  for (const Reference& ref : cap.references) {
    Reached reached;
    // Each reference expands with its own reached list and cycle set, so deduplication works per
    // reference, not across references.
    std::set<std::string> visiting;
    expand(manifests, ref.text, cap_path, reached, visiting);
    std::uint64_t scope = 0;
    if (ref.scoped) {
      // Scope ids are 1-based and follow reference order, leaving 0 for unscoped grants.
      scope = out.scopes.size() + 1;
      out.scopes.emplace_back(scope, &ref);
    }
    // One grant per command that this reference reaches, however many ways it does.
    std::set<std::string> allowed_here;
    std::set<std::string> denied_here;
    for (const auto& [service, id] : reached) {
      const Permission& p = manifests.at(service).permissions.at(id);
      // Any reached permission with a scope list, even an empty one, fails the build here.
      if (p.scope_allowed || p.scope_denied) {
        throw BuildError(cap_path + ": \"" + ref.text + "\" reaches scoped permission \"" +
                         service + ":" + id + "\", which this table cannot carry");
      }
      for (const std::string& c : p.allowed) {
        const std::string key = command_key(service, c);
        if (allowed_here.insert(key).second) granted[key].push_back(scope);
      }
      for (const std::string& c : p.denied) {
        const std::string key = command_key(service, c);
        if (denied_here.insert(key).second) refused[key].push_back(scope);
      }
    }
  }
  // Rows come out in ascending key order, then reference order, then origin index. For example, a
  // key granted by scopes 0 and 1 with local pages and two remote patterns gives six rows: scope 0
  // at origins 0, 1, 2, then scope 1 at origins 0, 1, 2.
  auto entries = [&](const std::map<std::string, std::vector<std::uint64_t>>& grants,
                     std::vector<Entry>& into) {
    for (const auto& [key, scopes] : grants) {
      for (std::uint64_t scope : scopes) {
        for (std::size_t o = 0; o < origins; ++o) {
          into.push_back(Entry{key, o, scope});
        }
      }
    }
  };
  entries(granted, out.granted);
  entries(refused, out.refused);
  return out;
}

std::string literal(const std::string& text) { return cpp_literal(text); }

// Emits every list as a run of consecutive texts in one pool.
class Pool {
 public:
  // The items are appended to the text pool and a span of first index and count is returned. Two
  // calls with 3 and then 2 items return "{0, 3}" and "{3, 2}"; an empty list returns "{n, 0}".
  std::string list(const std::vector<std::string>& items) {
    const std::size_t first = texts_.size();
    texts_.insert(texts_.end(), items.begin(), items.end());
    return "{" + std::to_string(first) + ", " + std::to_string(items.size()) + "}";
  }
  // Scope entries as rows of member runs (name, value, name, value, ...).
  std::string entries(const std::optional<std::vector<json>>& list) {
    // Each entry becomes one span of alternating name and value texts, stored in the entries
    // table. The returned span indexes that table, and its flag separates a present list from an
    // absent one.
    if (!list) return "{0, 0, false}";
    const std::size_t first = entries_.size();
    for (const json& entry : *list) {
      std::vector<std::string> members;
      for (const auto& [name, value] : entry.items()) {
        members.push_back(name);
        members.push_back(value.get<std::string>());
      }
      entries_.push_back(this->list(members));
    }
    return "{" + std::to_string(first) + ", " + std::to_string(list->size()) + ", true}";
  }
  // Array sizes are written into the declarations, so this must run after every call to list and
  // entries.
  void emit(std::ostream& out) const {
    out << "constexpr std::array<std::string_view, " << texts_.size() << "> kTexts{{\n";
    for (const std::string& t : texts_) out << "    " << literal(t) << ",\n";
    out << "}};\n\n";
    out << "constexpr std::array<Span, " << entries_.size() << "> kEntries{{\n";
    for (const std::string& e : entries_) out << "    " << e << ",\n";
    out << "}};\n\n";
  }

 private:
  std::vector<std::string> texts_;
  std::vector<std::string> entries_;
};

void emit(std::ostream& out, const Manifests& manifests, const Capability& cap,
          const Resolved& resolved) {
  Pool pool;
  // Rows are buffered because building them fills the pool, and the pool's arrays must appear
  // earlier in the output than the rows that index them.
  std::ostringstream rows;

  rows << "constexpr std::array<ManifestRow, " << manifests.size() << "> kManifests{{\n";
  for (const auto& [key, m] : manifests) {
    rows << "    {" << literal(key) << ", " << (m.default_set ? "true" : "false") << ", "
         << pool.list(m.default_set ? m.default_set->members : std::vector<std::string>{})
         << "},\n";
  }
  rows << "}};\n\n";

  std::size_t permissions = 0;
  std::size_t sets = 0;
  for (const auto& [key, m] : manifests) {
    permissions += m.permissions.size();
    sets += m.sets.size();
  }
  rows << "constexpr std::array<PermissionRow, " << permissions << "> kPermissions{{\n";
  // index is the manifest's position in kManifests, which shares the same map order. It advances
  // once per manifest, so every permission row names its service by that position.
  std::size_t index = 0;
  for (const auto& [key, m] : manifests) {
    for (const auto& [id, p] : m.permissions) {
      rows << "    {" << index << ", " << literal(id) << ", " << pool.list(p.allowed) << ", "
           << pool.list(p.denied) << ", " << pool.entries(p.scope_allowed) << ", "
           << pool.entries(p.scope_denied) << "},\n";
    }
    ++index;
  }
  rows << "}};\n\n";
  rows << "constexpr std::array<SetRow, " << sets << "> kSets{{\n";
  index = 0;
  for (const auto& [key, m] : manifests) {
    for (const auto& [id, s] : m.sets) {
      rows << "    {" << index << ", " << literal(id) << ", " << pool.list(s.members) << "},\n";
    }
    ++index;
  }
  rows << "}};\n\n";

  // The origin order here matches the origin indices in the grant rows: local first, then the
  // remote patterns.
  rows << "constexpr bool kLocalOrigin = " << (cap.local ? "true" : "false") << ";\n";
  rows << "constexpr Span kRemoteOrigins = " << pool.list(cap.remote) << ";\n";
  rows << "constexpr Span kWindowPatterns = " << pool.list(cap.windows) << ";\n";
  rows << "constexpr Span kWebviewPatterns = " << pool.list(cap.webviews) << ";\n\n";

  auto grant_rows = [&](const char* name, const std::vector<Entry>& entries) {
    rows << "constexpr std::array<GrantRow, " << entries.size() << "> " << name << "{{\n";
    for (const Entry& e : entries) {
      rows << "    {" << literal(e.key) << ", " << e.origin << ", " << e.scope << "},\n";
    }
    rows << "}};\n\n";
  };
  grant_rows("kGranted", resolved.granted);
  grant_rows("kRefused", resolved.refused);

  // Each row's id equals the scope value carried by grant and refusal rows, and it is paired with
  // the spans of that reference's allow and deny entries.
  rows << "constexpr std::array<ScopeRow, " << resolved.scopes.size() << "> kScopes{{\n";
  for (const auto& [id, ref] : resolved.scopes) {
    rows << "    {" << id << ", " << pool.entries(ref->allow) << ", " << pool.entries(ref->deny)
         << "},\n";
  }
  rows << "}};\n\n";

  out << "// Generated by tools/gen_access_table from capabilities/ and "
         "corlith/access/permissions/; do "
         "not edit.\n"
      << "#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
      << "#include \"corlith/access/access_generated.hpp\"\n#include "
         "\"corlith/access/access_rows.hpp\"\n\n"
      << "namespace corlith {\nnamespace {\n\n"
      << "using namespace access_rows;\n\n";
  // The pool's arrays are written before the buffered rows, which refer to them.
  pool.emit(out);
  out << rows.str();
  out << "constexpr Tables kTables{kTexts, kEntries, kManifests, kPermissions, kSets, "
         "kLocalOrigin,\n"
      << "                        kRemoteOrigins, kWindowPatterns, kWebviewPatterns, kGranted, "
         "kRefused, kScopes};\n\n"
      << "}  // namespace\n\n"
      << "PermissionManifests generated_permission_manifests() { return "
         "access_rows::build_manifests(kTables); }\n\n"
      << "AccessTable generated_access_table() { return access_rows::build_access_table(kTables); "
         "}\n\n"
      << "}  // namespace corlith\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_path;
  std::string capability_path;
  std::vector<std::string> manifest_paths;
  // --out and --capability each take the following argument. Any other argument, including an
  // unknown flag or a final --out with no value, is treated as a manifest path.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out_path = argv[++i];
    } else if (arg == "--capability" && i + 1 < argc) {
      capability_path = argv[++i];
    } else {
      manifest_paths.push_back(arg);
    }
  }
  // A usage error returns 2, which keeps it apart from build failures, which return 1.
  if (out_path.empty() || capability_path.empty()) {
    std::cerr << "usage: gen_access_table --out FILE.cpp --capability FILE MANIFEST.json...\n";
    return 2;
  }
  try {
    Manifests manifests;
    // All manifests are loaded before any expansion, because set members may name other services.
    for (const std::string& path : manifest_paths) load_manifest(manifests, path);
    // Every set member must name something, even in sets that no capability uses.
    for (const auto& [key, m] : manifests) {
      // Each set is expanded from its own service, with the service key as the name in error
      // messages, so a broken member fails the build even when no capability uses that set.
      auto check = [&, &service = key](const std::string& id) {
        Reached reached;
        std::set<std::string> visiting;
        expand_local(manifests, service, id, service, reached, visiting);
      };
      if (m.default_set) check("default");
      for (const auto& [id, s] : m.sets) check(id);
    }
    const Capability cap = load_capability(capability_path);
    const Resolved resolved = resolve(manifests, cap, capability_path);

    // The output is opened only after resolution succeeds, so an earlier failure does not truncate
    // an existing output.
    std::ofstream out(out_path, std::ios::trunc);
    emit(out, manifests, cap, resolved);
    // The stream state is checked after writing, so an open or write error fails the build.
    if (!out) throw BuildError(out_path + ": cannot be written");
  } catch (const BuildError& e) {
    std::cerr << "gen_access_table: " << e.what() << "\n";
    return 1;
  } catch (const json::exception& e) {
    std::cerr << "gen_access_table: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
