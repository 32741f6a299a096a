/*
 * Turns the generated flat tables into manifest and access records. Every row points into one
 * shared array of texts by a Span (first index and count). Scope entries add a second level: an
 * EntrySpan names rows of entries, and each of those is a Span of alternating member names and
 * values. build_manifests attaches permission and set rows to their manifest by its position among
 * the manifest rows. build_access_table compiles the origin rules once, and each grant row takes a
 * copy of the rule its origin index names.
 */
#include "corlith/access/access_rows.hpp"

#include <cstdio>
#include <cstdlib>

namespace corlith::access_rows {
namespace {

// Copies count texts from position first onward; a zero count gives an empty vector.
std::vector<std::string> texts(const Tables& t, Span span) {
  std::vector<std::string> out;
  out.reserve(span.count);
  for (std::uint32_t i = 0; i < span.count; ++i) out.emplace_back(t.texts[span.first + i]);
  return out;
}

// Each entry is an object built member by member from its name and value texts.
std::vector<nlohmann::json> entries(const Tables& t, EntrySpan span) {
  std::vector<nlohmann::json> out;
  out.reserve(span.count);
  for (std::uint32_t i = 0; i < span.count; ++i) {
    const Span members = t.entries[span.first + i];
    nlohmann::json entry = nlohmann::json::object();
    // The condition m + 1 < count takes names and values in pairs, so an odd count drops the last
    // unpaired name: a count of 5 yields two members. A repeated name keeps its last value.
    for (std::uint32_t m = 0; m + 1 < members.count; m += 2) {
      entry[std::string(t.texts[members.first + m])] = std::string(t.texts[members.first + m + 1]);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<std::vector<nlohmann::json>> optional_entries(const Tables& t, EntrySpan span) {
  // An absent span gives nullopt, which differs from a present span of zero entries: that one
  // gives an empty vector.
  if (!span.present) return std::nullopt;
  return entries(t, span);
}

// Ends the process with abort, so no exception or error result reaches the caller.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

CommandGrants grants(const Tables& t, std::span<const GrantRow> rows,
                     const std::vector<OriginRule>& origins) {
  // Every grant gets its own copy of these same window and webview pattern lists.
  const std::vector<std::string> windows = texts(t, t.window_patterns);
  const std::vector<std::string> webviews = texts(t, t.webview_patterns);
  CommandGrants out;
  for (const GrantRow& row : rows) {
    // origins.at throws std::out_of_range for an index past the compiled rules. A scope of 0
    // leaves scope_ref empty.
    CommandGrant grant{origins.at(row.origin), windows, webviews, std::nullopt};
    if (row.scope != 0) grant.scope_ref = row.scope;
    // Rows with the same key collect in row order, and that order is the one admit_command walks.
    out[std::string(row.key)].push_back(std::move(grant));
  }
  return out;
}

}  // namespace

PermissionManifests build_manifests(const Tables& t) {
  PermissionManifests out;
  // Holds pointers into the nodes of out. Map nodes stay in place as more are inserted, so the
  // pointers stay valid. Entry i belongs to the i-th manifest row, and a repeated key makes two
  // entries point at one manifest.
  std::vector<PermissionManifest*> by_index;
  for (const ManifestRow& row : t.manifests) {
    PermissionManifest& m = out[std::string(row.key)];
    if (row.has_default)
      m.default_set = PermissionSetDefinition{"default", "", texts(t, row.default_members)};
    by_index.push_back(&m);
  }
  for (const PermissionRow& row : t.permissions) {
    PermissionDefinition p;
    p.identifier = std::string(row.identifier);
    p.commands_allowed = texts(t, row.allowed);
    p.commands_denied = texts(t, row.denied);
    p.scope_allowed = optional_entries(t, row.scope_allowed);
    p.scope_denied = optional_entries(t, row.scope_denied);
    // emplace keeps the first definition when two rows share an identifier; the same holds for
    // sets below.
    by_index.at(row.manifest)->permissions.emplace(p.identifier, std::move(p));
  }
  for (const SetRow& row : t.sets) {
    PermissionSetDefinition s{std::string(row.identifier), "", texts(t, row.members)};
    by_index.at(row.manifest)->sets.emplace(s.identifier, std::move(s));
  }
  return out;
}

AccessTable build_access_table(const Tables& t) {
  // Each remote pattern is compiled once here; every entry holds its own copy.
  std::vector<OriginRule> origins;
  // Putting the local rule first makes origin index 0 mean local pages whenever they are granted.
  // The remote rules then follow in order.
  if (t.local_origin) origins.push_back(OriginRule::local_pages());
  for (const std::string& source : texts(t, t.remote_origins)) {
    Result<OriginRule> rule = OriginRule::remote(source);
    if (!rule)
      fatal("access table: remote pattern " + source + " does not compile: " + rule.error());
    origins.push_back(std::move(rule).value());
  }
  AccessTable table;
  table.granted_commands = grants(t, t.granted, origins);
  for (const ScopeRow& row : t.scopes) {
    // A repeated scope id keeps its first record.
    table.scope_records.emplace(row.id, ScopeRecord{entries(t, row.allow), entries(t, row.deny)});
  }
  // Refused rows share the same origin rules. admit_command only checks whether a key is present
  // here, so their grant contents never affect a refusal.
  table.refused_commands = grants(t, t.refused, origins);
  return table;
}

}  // namespace corlith::access_rows
