#pragma once
// Row shapes of the generated access tables and the code that builds the records from them.
// Only the generated source includes this.
#include <cstdint>
#include <span>
#include <string_view>

#include "corlith/access/access_table.hpp"
#include "corlith/access/permissions.hpp"

namespace corlith::access_rows {

struct Span {
  std::uint32_t first;
  std::uint32_t count;
};

// Scope entries: rows of kEntries, each a run of member names and values in the texts.
struct EntrySpan {
  std::uint32_t first;
  std::uint32_t count;
  bool present;
};

struct ManifestRow {
  std::string_view key;
  bool has_default;
  Span default_members;
};

struct PermissionRow {
  std::uint32_t manifest;
  std::string_view identifier;
  Span allowed;
  Span denied;
  EntrySpan scope_allowed;
  EntrySpan scope_denied;
};

struct SetRow {
  std::uint32_t manifest;
  std::string_view identifier;
  Span members;
};

struct GrantRow {
  std::string_view key;
  std::uint32_t origin;  // local pages first when granted, then the remote patterns in order
  std::uint64_t scope;   // 0 for none
};

struct ScopeRow {
  std::uint64_t id;
  EntrySpan allow;
  EntrySpan deny;
};

struct Tables {
  std::span<const std::string_view> texts;
  std::span<const Span> entries;
  std::span<const ManifestRow> manifests;
  std::span<const PermissionRow> permissions;
  std::span<const SetRow> sets;
  bool local_origin;
  Span remote_origins;
  Span window_patterns;
  Span webview_patterns;
  std::span<const GrantRow> granted;
  std::span<const GrantRow> refused;
  std::span<const ScopeRow> scopes;
};

PermissionManifests build_manifests(const Tables& tables);
AccessTable build_access_table(const Tables& tables);

}  // namespace corlith::access_rows
