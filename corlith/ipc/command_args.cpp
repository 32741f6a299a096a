/*
 * Reads typed members from a command's JSON argument object, turning each missing or mistyped
 * member into a failed Result whose text names the key. Every reader looks the member up through
 * one helper that treats a JSON null as absent. So null and a missing key behave alike: an error
 * for required readers, the fallback or nothing for optional ones.
 */
#include "corlith/ipc/command_args.hpp"

namespace corlith {
namespace {

// Gives null both for a missing member and for a member whose value is JSON null; otherwise a
// pointer into `args`, valid only while `args` lives.
const nlohmann::json* member(const nlohmann::json& args, std::string_view name) {
  auto it = args.find(name);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

Result<const nlohmann::json*> json_args(const CommandRequest& request) {
  const nlohmann::json* args = request.json();
  if (!args || !args->is_object()) {
    return fail("invalid args for command " + request.key + ": expected a JSON object");
  }
  return args;
}

Result<std::string> string_arg(const nlohmann::json& args, std::string_view name) {
  const nlohmann::json* value = member(args, name);
  if (!value) return fail("missing required key " + std::string(name));
  if (!value->is_string())
    return fail("invalid type for key " + std::string(name) + ": expected a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string_arg(const nlohmann::json& args,
                                                       std::string_view name) {
  const nlohmann::json* value = member(args, name);
  // Absent or null gives an empty optional rather than an error; only a present value of another
  // type fails.
  if (!value) return std::optional<std::string>();
  if (!value->is_string())
    return fail("invalid type for key " + std::string(name) + ": expected a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::uint64_t> unsigned_arg(const nlohmann::json& args, std::string_view name) {
  const nlohmann::json* value = member(args, name);
  if (!value) return fail("missing required key " + std::string(name));
  // A signed integer counts when it is at least zero, so -1 is refused while 5 stored as signed is
  // accepted; a float such as 5.0 is neither kind and is refused.
  const bool whole = value->is_number_unsigned() ||
                     (value->is_number_integer() && value->get<std::int64_t>() >= 0);
  if (!whole) {
    return fail("invalid type for key " + std::string(name) + ": expected an unsigned integer");
  }
  return value->get<std::uint64_t>();
}

Result<bool> bool_arg(const nlohmann::json& args, std::string_view name, bool fallback) {
  const nlohmann::json* value = member(args, name);
  // Absent or null takes the fallback, but a present non-boolean such as "true" is still an error.
  if (!value) return fallback;
  if (!value->is_boolean())
    return fail("invalid type for key " + std::string(name) + ": expected a boolean");
  return value->get<bool>();
}

}  // namespace corlith
