#pragma once
// Reading a command's JSON arguments, with clear texts for missing or wrong-typed fields.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "corlith/base/result.hpp"
#include "corlith/ipc/ipc_request.hpp"

namespace corlith {

// The payload as a JSON object, or "invalid args for command {}: expected a JSON object".
Result<const nlohmann::json*> json_args(const CommandRequest& request);

// A required string member.
Result<std::string> string_arg(const nlohmann::json& args, std::string_view name);
// An optional member: absent or null gives nothing; present with another type is an error.
Result<std::optional<std::string>> optional_string_arg(const nlohmann::json& args,
                                                       std::string_view name);
// A required whole number of at least zero.
Result<std::uint64_t> unsigned_arg(const nlohmann::json& args, std::string_view name);
Result<bool> bool_arg(const nlohmann::json& args, std::string_view name, bool fallback);

}  // namespace corlith
