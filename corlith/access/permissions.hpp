#pragma once
// Permission definitions of the host services: which commands each permission allows or
// denies and which sets gather them. Data only; access decisions use the resolved table.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corlith {

struct PermissionDefinition {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<nlohmann::json>> scope_allowed;
  std::optional<std::vector<nlohmann::json>> scope_denied;
  std::optional<std::vector<std::uint8_t>> platforms;
  std::optional<std::uint64_t> version;
};

struct PermissionSetDefinition {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSetDefinition> default_set;
  std::map<std::string, PermissionDefinition> permissions;
  std::map<std::string, PermissionSetDefinition> sets;
  std::optional<nlohmann::json> scope_schema;
};

// By service key ("core", "core:window", "fs", ...), in ascending key order.
using PermissionManifests = std::map<std::string, PermissionManifest>;

}  // namespace corlith
