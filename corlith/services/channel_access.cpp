#include "corlith/services/channel_access.hpp"

#include <algorithm>
#include <optional>

#include "corlith/access/url_scope.hpp"

namespace corlith {
namespace {

std::vector<const ScopeRecord*> records_of(const AccessTable& table, std::string_view service,
                                           const std::vector<std::uint64_t>& ids) {
  std::vector<const ScopeRecord*> records;
  for (std::uint64_t id : ids) {
    auto it = table.scope_records.find(id);
    // Several grants of one call may name the same record.
    if (it != table.scope_records.end() &&
        std::find(records.begin(), records.end(), &it->second) == records.end()) {
      records.push_back(&it->second);
    }
  }
  if (auto it = table.service_scope_records.find(service);
      it != table.service_scope_records.end()) {
    records.push_back(&it->second);
  }
  return records;
}

}  // namespace

decltype(DispatchSeams::admit) table_admission(const AccessTable& table) {
  return [&table](std::string_view key, std::string_view window, std::string_view webview,
                  const PageOrigin& origin) -> Result<std::vector<Grant>> {
    auto grants = admit_command(table, key, Caller{window, webview, origin});
    if (!grants) return std::move(grants).take_error();
    std::vector<Grant> out;
    for (const CommandGrant* grant : *grants) out.push_back(Grant{grant->scope_ref});
    return out;
  };
}

decltype(FsSeams::check_path) table_path_check(const AccessTable& table,
                                               const FsRuntimeScope& runtime,
                                               const BaseDirectories& dirs) {
  return [&table, &runtime, &dirs](std::string_view path, const std::vector<std::uint64_t>& ids) {
    return check_fs_path(path, records_of(table, "fs", ids), runtime, dirs);
  };
}

decltype(OpenerSeams::check_url) table_url_check(const AccessTable& table) {
  return [&table](std::string_view url, const std::vector<std::uint64_t>& ids) {
    return check_open_url(url, std::nullopt, records_of(table, "opener", ids));
  };
}

}  // namespace corlith
