#pragma once
// The page command channel's wire format: a scheme request from the web view becomes a
// CommandRequest, and a CommandReply becomes the scheme response.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corlith/access/access_table.hpp"
#include "corlith/base/result.hpp"

namespace corlith {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The custom URI scheme of the channel; the page posts to "ipc://localhost/<key>", the
// address that content-security policies written for the host's channel admit ("ipc:").
inline constexpr std::string_view kIpcScheme = "ipc";
// Request header carrying the per-launch invoke key.
inline constexpr std::string_view kInvokeKeyHeader = "corlith-invoke-key";
// Headers of a payload sent in parts: the transfer id, the part's index, the part count and
// the whole payload's size in bytes.
inline constexpr std::string_view kTransferHeader = "corlith-transfer";
inline constexpr std::string_view kPartHeader = "corlith-part";
inline constexpr std::string_view kPartsHeader = "corlith-parts";
inline constexpr std::string_view kTotalHeader = "corlith-total";
// The channel's own command that carries one part of a large payload; exempt from admission.
inline constexpr std::string_view kChannelDataCommand = "corlith:channel|data";

// What the GTK glue hands over from webkit's scheme request. `origin` is the Origin header
// that the engine set for the calling frame; the labels name the asking web view and its
// window. None of these come from anything the page wrote.
struct SchemeRequest {
  std::string method;
  std::string path;  // URI path as received, e.g. "/plugin%3Afs%7Cread_file"
  Headers headers;
  Bytes body;
  // Set when the body went to the place that Channel::part_place gave for it: the number
  // of bytes that landed there (`body` is then empty).
  std::optional<std::size_t> placed;
  std::string origin;
  std::string window_label;
  std::string webview_label;
};

// `headers` repeats the content type: a response whose header list is set reports only
// those headers to the page.
struct SchemeResponse {
  int status = 200;
  std::string content_type;
  Bytes body;
  Headers headers;
};

// A command body: parsed JSON, or the raw bytes of an "application/octet-stream" request.
using Payload = std::variant<nlohmann::json, Bytes>;

struct CommandRequest {
  std::string key;    // "plugin:" service "|" command, as the page sent it
  PageOrigin origin;  // local, or remote with the page's URL (scheme, host, port, path "/")
  std::string window_label;
  std::string webview_label;
  Headers headers;  // request headers without the invoke key
  Payload payload;
  std::vector<std::uint64_t> scope_ids;  // filled by admission from the grants' scope refs

  const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&payload); }
  const Bytes* raw() const { return std::get_if<Bytes>(&payload); }
};

// A command's answer: a JSON value, raw bytes, or the error text the page's promise rejects with.
struct CommandReply {
  std::variant<nlohmann::json, Bytes, Error> value;

  static CommandReply ok(nlohmann::json v = nullptr) { return {std::move(v)}; }
  static CommandReply bytes(Bytes b) { return {std::move(b)}; }
  static CommandReply error(std::string text) { return {Error{std::move(text)}}; }
  bool failed() const { return std::holds_alternative<Error>(value); }
};

// Case-insensitive header lookup; nullptr when absent.
const std::string* find_header(const Headers& headers, std::string_view name);

// Strict percent-decoding: a '%' not followed by two hex digits is an error.
Result<std::string> percent_decode(std::string_view text);

// Constant-time comparison of the presented key with the launch's key.
bool invoke_key_matches(const Headers& headers, std::string_view invoke_key);

// Command key from the URI path: percent-decoded, UTF-8 checked.
Result<std::string> command_key_from_path(std::string_view path);

// Origin header text -> PageOrigin; `local_schemes` are the schemes the host serves itself.
// A remote origin that does not parse (an opaque "null") has no URL, so no grant matches it.
PageOrigin page_origin(std::string_view origin_header,
                       const std::vector<std::string>& local_schemes);

// Body by content type: "application/octet-stream" -> bytes; otherwise JSON, empty -> {}.
Result<Payload> decode_payload(const Headers& headers, Bytes body);

// A checked request (key already verified) -> CommandRequest with the given body.
Result<CommandRequest> to_command_request(SchemeRequest request,
                                          const std::vector<std::string>& local_schemes);

SchemeResponse to_response(CommandReply reply);
SchemeResponse error_response(int status, std::string_view text);

}  // namespace corlith
