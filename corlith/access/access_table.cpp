/*
 * Decides whether a calling page may invoke a command. admit_command first refuses any key listed
 * in the refused table. It then keeps every grant of that key whose labels and origin both match
 * the caller; the returned pointers point into the table, so the table must outlive them.
 * scope_records_for turns the kept grants into their scope records, and the text helpers build the
 * error messages.
 */
#include "corlith/access/access_table.hpp"

#include <set>

#include "corlith/url/glob.hpp"

namespace corlith {
namespace {

bool origin_matches(const OriginRule& rule, const PageOrigin& origin) {
  // A local rule matches only local pages. A remote rule needs a remote page that has a URL and a
  // rule with a compiled pattern, so a remote rule without a pattern never matches.
  if (rule.local) return origin.local;
  return !origin.local && origin.url && rule.pattern && rule.pattern->test(*origin.url);
}

// An empty pattern list never matches.
bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const std::string& pattern : patterns) {
    if (label_glob_match(pattern, label)) return true;
  }
  return false;
}

}  // namespace

OriginRule OriginRule::local_pages() { return OriginRule{}; }

Result<OriginRule> OriginRule::remote(std::string_view source) {
  Result<UrlPattern> pattern = compile_remote_pattern(source);
  if (!pattern) return std::move(pattern).take_error();
  return OriginRule{false, std::string(source), std::move(pattern).value()};
}

Result<std::vector<const CommandGrant*>> admit_command(const AccessTable& table,
                                                       std::string_view command,
                                                       const Caller& caller) {
  // A refusal wins whatever the grants or caller. It gives the same text as a missing grant, so
  // the two cases look the same to the page.
  if (table.refused_commands.contains(command)) return fail(not_allowed_text(command));
  const auto found = table.granted_commands.find(command);
  if (found == table.granted_commands.end()) return fail(not_allowed_text(command));

  std::vector<const CommandGrant*> selected;
  for (const CommandGrant& grant : found->second) {
    // Labels first: a string compare is cheaper than a URL pattern.
    const bool label_matches = any_label_matches(grant.webview_patterns, caller.webview_label) ||
                               any_label_matches(grant.window_patterns, caller.window_label);
    if (label_matches && origin_matches(grant.origin_rule, caller.origin))
      selected.push_back(&grant);
  }
  // The key is granted, but no grant fits this caller.
  if (selected.empty()) return fail(not_allowed_text(command));
  return selected;
}

std::vector<const ScopeRecord*> scope_records_for(const AccessTable& table,
                                                  const std::vector<const CommandGrant*>& grants) {
  // std::set removes duplicate ids and iterates them in ascending order.
  std::set<std::uint64_t> ids;
  for (const CommandGrant* grant : grants) {
    if (grant->scope_ref) ids.insert(*grant->scope_ref);
  }
  std::vector<const ScopeRecord*> records;
  for (std::uint64_t id : ids) {
    // An id with no record is skipped, with no error.
    if (const auto found = table.scope_records.find(id); found != table.scope_records.end()) {
      records.push_back(&found->second);
    }
  }
  return records;
}

std::optional<CommandName> split_command_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  const std::size_t bar = key.find('|');
  // Only the first bar splits: "plugin:a|b|c" gives "a" and "b|c". "plugin:|x", "plugin:fs|" and
  // "plugin:fs" give nothing. The views point into key, so key's storage must outlive the result.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == key.size()) return std::nullopt;
  return CommandName{key.substr(0, bar), key.substr(bar + 1)};
}

std::string not_allowed_text(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not allowed by ACL";
}

std::string plugin_not_found_text(std::string_view service) {
  return "plugin " + std::string(service) + " not found";
}

std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace corlith
