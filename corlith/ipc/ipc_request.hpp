#pragma once
// The page command channel's wire format: a scheme request from the web view becomes a
// CommandRequest, and a CommandReply becomes the scheme response.
#include <cstdint>
#include <memory>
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
// Headers of a command whose payload comes in parts, one part per request: the transfer id,
// the part's index, the part count and the whole payload's size in bytes.
inline constexpr std::string_view kTransferHeader = "corlith-transfer";
inline constexpr std::string_view kPartHeader = "corlith-part";
inline constexpr std::string_view kPartsHeader = "corlith-parts";
inline constexpr std::string_view kTotalHeader = "corlith-total";
// The status of a part's answer while other parts of its payload are still to come; the part
// that completes the set answers with the command's own reply.
inline constexpr int kPartAcceptedStatus = 202;
// The header that names the file a write command goes to, percent-encoded by the page; the
// channel decodes it before any service sees it.
inline constexpr std::string_view kPathHeader = "path";
// The header of a write command's options; the page's header conversion turns an absent
// value into this text, which the channel drops.
inline constexpr std::string_view kOptionsHeader = "options";

// Where the parts of one large raw payload land, each at its offset. Calls come from the main
// thread, but prepare(), which a worker runs first.
class PartSink {
 public:
  virtual ~PartSink() = default;
  // What takes long to set up before the first write.
  virtual Status prepare() { return {}; }
  virtual Status write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) = 0;
  // The transfer ended without all of its parts: nothing of it may stay.
  virtual void discard() noexcept {}
};

// A command body: parsed JSON, the raw bytes of an "application/octet-stream" request, or
// the command's own sink that a payload in parts went to (see Command::open_sink).
using Payload = std::variant<nlohmann::json, Bytes, std::shared_ptr<PartSink>>;

struct CommandRequest {
  std::string key;    // "plugin:" service "|" command, as the page sent it
  PageOrigin origin;  // local, or remote with the page's URL (scheme, host, port, path "/")
  std::string window_label;
  std::string webview_label;
  Headers headers;  // request headers without the invoke key
  Payload payload;
  // Filled by admission: the scope records of the admitting grants, then the service's own.
  std::vector<const ScopeRecord*> scopes;

  const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&payload); }
  const Bytes* raw() const { return std::get_if<Bytes>(&payload); }
  PartSink* sunk() const {
    const auto* sink = std::get_if<std::shared_ptr<PartSink>>(&payload);
    return sink ? sink->get() : nullptr;
  }
};

// The part headers of a request: transfer id, index, count and the payload's size.
struct PartHeaders {
  std::string id;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::uint64_t total = 0;
};

// Where one part's bytes go. The sink stays alive while a read into it is under way, even
// when its transfer is dropped meanwhile.
struct PartPlace {
  std::shared_ptr<PartSink> sink;
  std::uint64_t offset = 0;
  std::size_t length = 0;
};

// A part as Channel::plan_body admits it from its head alone: the command it belongs to
// (decoded, with the scope records of its admission, its payload still to come), its part
// headers and its place. The window layer fills in how many bytes it read into the place and,
// if a write there failed, why.
struct PlacedPart {
  CommandRequest command;
  PartHeaders part;
  PartPlace place;
  std::size_t filled = 0;
  std::string error;
};

// What the GTK glue hands over from webkit's scheme request. `origin` is the Origin header
// that the engine set for the calling frame; the labels name the asking web view and its
// window. None of these come from anything the page wrote.
struct SchemeRequest {
  std::string method;
  std::string path;  // URI path as received, e.g. "/plugin%3Afs%7Cread_file"
  Headers headers;
  Bytes body;
  // Set by the window layer for a part whose body it read into the place that
  // Channel::plan_body gave for it (`body` is then empty): its head is not looked at again.
  std::optional<PlacedPart> part;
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

// The headers a command sees: without the invoke key, "path" percent-decoded and UTF-8
// checked, an "options" of "undefined" (an absent value, as the page's headers carry it) dropped.
Result<Headers> decode_transport_headers(Headers headers);

// A checked request (key already verified) -> CommandRequest with the given body and its
// transport headers decoded.
Result<CommandRequest> to_command_request(SchemeRequest request,
                                          const std::vector<std::string>& local_schemes);

SchemeResponse to_response(CommandReply reply);
SchemeResponse error_response(int status, std::string_view text);

}  // namespace corlith
