#pragma once
// The resolved capability: which page commands a window's pages may invoke, from which
// origins, and the scope records the admitted calls carry to their services.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corlith/base/result.hpp"
#include "corlith/url/url.hpp"
#include "corlith/url/url_pattern.hpp"

namespace corlith {

// Pages at the application's own address, or remote pages matching a URL pattern.
struct OriginRule {
  bool local = true;
  std::string source;                 // the remote pattern as written; empty when local
  std::optional<UrlPattern> pattern;  // compiled from source; present when remote

  static OriginRule local_pages();
  static Result<OriginRule> remote(std::string_view source);
};

struct CommandGrant {
  OriginRule origin_rule;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope_ref;
};

struct ScopeRecord {
  std::vector<nlohmann::json> allow_entries;
  std::vector<nlohmann::json> deny_entries;
};

using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct AccessTable {
  CommandGrants granted_commands;
  CommandGrants refused_commands;
  std::map<std::uint64_t, ScopeRecord> scope_records;
  std::map<std::string, ScopeRecord, std::less<>> service_scope_records;
};

// The calling page as the dispatcher sees it: local, or remote with its URL.
struct PageOrigin {
  bool local = true;
  std::optional<Url> url;

  static PageOrigin local_page() { return {}; }
  static PageOrigin remote(Url url) { return PageOrigin{false, std::move(url)}; }
};

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  const PageOrigin& origin;
};

// The grants of `command` that match the caller; an error with the refusal text otherwise.
Result<std::vector<const CommandGrant*>> admit_command(const AccessTable& table,
                                                       std::string_view command,
                                                       const Caller& caller);

// The scope records the admitted grants point to, each once, in id order.
std::vector<const ScopeRecord*> scope_records_for(const AccessTable& table,
                                                  const std::vector<const CommandGrant*>& grants);

// "plugin:fs|read_file" -> {"fs", "read_file"}; nothing for any other form.
struct CommandName {
  std::string_view service;
  std::string_view command;
};
std::optional<CommandName> split_command_key(std::string_view key);

// "Command {} not allowed by ACL", the refusal of admit_command.
std::string not_allowed_text(std::string_view command_key);

// Answers after admission, when the named service or its command does not exist.
std::string plugin_not_found_text(std::string_view service);
std::string command_not_found_text(std::string_view command);

}  // namespace corlith
