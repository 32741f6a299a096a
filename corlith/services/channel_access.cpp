/*
 * Builds the channel's admission step from an access table. admit_command picks the caller's
 * command grants, and each grant is paired with the scope record it references. When any grant
 * matched, the command's service scope record is added as one more grant.
 */
#include "corlith/services/channel_access.hpp"

namespace corlith {

decltype(DispatchSeams::admit) table_admission(const AccessTable& table) {
  return [&table](std::string_view key, std::string_view window, std::string_view webview,
                  const PageOrigin& origin) -> Result<std::vector<Grant>> {
    auto grants = TRY(admit_command(table, key, Caller{window, webview, origin}));
    std::vector<Grant> out;
    for (const CommandGrant* grant : grants) {
      // A grant without a scope reference still counts as admitted, but it carries no record.
      if (!grant->scope_ref) {
        out.push_back(Grant{});
        continue;
      }
      auto it = table.scope_records.find(*grant->scope_ref);
      // A scope_ref that has no entry in scope_records is kept as a grant with a null record
      // rather than dropped.
      out.push_back(Grant{it == table.scope_records.end() ? nullptr : &it->second});
    }
    // The service record is added only when some command grant matched, so an unmatched key still
    // returns an empty list.
    if (auto name = split_command_key(key); name && !out.empty()) {
      if (auto it = table.service_scope_records.find(name->service);
          it != table.service_scope_records.end()) {
        out.push_back(Grant{&it->second});
      }
    }
    return out;
  };
}

}  // namespace corlith
