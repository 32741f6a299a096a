/*
 * Turns one request on the page channel's scheme into a CommandRequest, and a command's reply into
 * the scheme response. to_command_request checks in a fixed order: the method must be POST, the
 * path must decode to a non-empty UTF-8 command key, and the body must fit its content type. Only
 * then are the transport headers decoded and the origin classified. The first failure is returned
 * and nothing is built. Error text becomes a plain-text response with invalid UTF-8 replaced.
 */
#include "corlith/ipc/ipc_request.hpp"

#include <glib.h>
#include <sodium.h>

#include "corlith/base/ascii.hpp"
#include "corlith/base/utf8.hpp"

namespace corlith {
namespace {

// Returns the lowercased media type without parameters or edge spaces, e.g. "Application/JSON;
// charset=utf-8" gives "application/json"; a missing header gives "", which decode_payload reads
// as JSON.
std::string media_type(const Headers& headers) {
  const std::string* value = find_header(headers, "content-type");
  if (!value) return {};
  std::string_view v = *value;
  v = v.substr(0, v.find(';'));
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return ascii_lower(v);
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    // The first header whose name matches, ignoring ASCII case, wins; later duplicates are never
    // reached.
    if (iequals(n, name)) return &v;
  }
  return nullptr;
}

Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both hex digits must exist: for "%4" (size 2) at i = 0, 0 + 2 >= 2 fails, while "%41"
    // passes.
    if (i + 2 >= text.size()) return fail("invalid percent-encoding");
    int hi = g_ascii_xdigit_value(text[i + 1]);
    int lo = g_ascii_xdigit_value(text[i + 2]);
    if (hi < 0 || lo < 0) return fail("invalid percent-encoding");
    // "%41" gives 4 * 16 + 1 = 65; the loop's ++i then steps past the second digit, so decoded
    // bytes are never scanned again.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool invoke_key_matches(const Headers& headers, std::string_view invoke_key) {
  const std::string* presented = find_header(headers, kInvokeKeyHeader);
  // The lengths are checked first because sodium_memcmp compares a fixed byte count; an empty
  // launch key matches nothing.
  if (!presented || invoke_key.empty() || presented->size() != invoke_key.size()) return false;
  return sodium_memcmp(presented->data(), invoke_key.data(), invoke_key.size()) == 0;
}

Result<std::string> command_key_from_path(std::string_view path) {
  // Only one leading slash goes, so "//x" decodes to "/x"; the empty check follows decoding, so
  // "/" is rejected.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto key = percent_decode(path);
  if (!key) return fail("invalid command name: " + key.error());
  if (!utf8_is_valid(*key)) return fail("invalid command name: not valid UTF-8");
  if (key->empty()) return fail("invalid command name: empty");
  return key;
}

PageOrigin page_origin(std::string_view origin_header,
                       const std::vector<std::string>& local_schemes) {
  std::string_view scheme = origin_header.substr(0, origin_header.find(':'));
  // Only an origin containing "://" can be local; its scheme is compared case-insensitively with
  // the host's schemes.
  if (origin_header.find("://") != std::string_view::npos) {
    for (const auto& local : local_schemes) {
      if (iequals(scheme, local)) return PageOrigin::local_page();
    }
  }
  // A serialised origin has no path; the grants match remote pages by URL.
  auto url = parse_url(std::string(origin_header) + "/");
  // An empty or "null" origin gives a remote origin with no URL even when parse_url succeeds on
  // the padded text.
  if (origin_header.empty() || origin_header == "null" || !url) return PageOrigin{false, {}};
  return PageOrigin::remote(std::move(*url));
}

Result<Payload> decode_payload(const Headers& headers, Bytes body) {
  const std::string type = media_type(headers);
  if (type == "application/octet-stream") return Payload{std::move(body)};
  // A missing content type is read as JSON; any other type is refused.
  if (!type.empty() && type != "application/json") {
    return fail("unsupported content type: " + type);
  }
  if (body.empty()) return Payload{nlohmann::json::object()};
  try {
    return Payload{nlohmann::json::parse(body.begin(), body.end())};
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("invalid JSON payload: ") + e.what());
  }
}

Result<Headers> decode_transport_headers(Headers headers) {
  Headers out;
  for (auto& header : headers) {
    if (iequals(header.first, kInvokeKeyHeader)) continue;
    if (iequals(header.first, kOptionsHeader) && header.second == "undefined") continue;
    if (iequals(header.first, kPathHeader)) {
      auto path = percent_decode(header.second);
      if (!path) return fail("invalid path header: " + path.error());
      if (!utf8_is_valid(*path)) return fail("invalid path header: not valid UTF-8");
      header.second = std::move(*path);
    }
    out.push_back(std::move(header));
  }
  return out;
}

Result<CommandRequest> to_command_request(SchemeRequest request,
                                          const std::vector<std::string>& local_schemes) {
  if (request.method != "POST") return fail("method not allowed: " + request.method);
  auto key = TRY(command_key_from_path(request.path));
  // The payload is decoded before request.headers is moved, since decode_payload reads the content
  // type from those headers.
  auto payload = TRY(decode_payload(request.headers, std::move(request.body)));

  CommandRequest out;
  out.headers = TRY(decode_transport_headers(std::move(request.headers)));
  out.key = std::move(key);
  out.origin = page_origin(request.origin, local_schemes);
  out.window_label = std::move(request.window_label);
  out.webview_label = std::move(request.webview_label);
  out.payload = std::move(payload);
  return out;
}

SchemeResponse to_response(CommandReply reply) {
  if (const auto* error = std::get_if<Error>(&reply.value)) {
    return error_response(400, error->message);
  }
  SchemeResponse response;
  if (auto* bytes = std::get_if<Bytes>(&reply.value)) {
    response.content_type = "application/octet-stream";
    response.body = std::move(*bytes);
  } else {
    // A text that is not valid UTF-8 (a file name, say) must not throw here.
    const auto& value = std::get<nlohmann::json>(reply.value);
    response.content_type = "application/json";
    response.body = to_bytes(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  response.headers.emplace_back("Content-Type", response.content_type);
  return response;
}

SchemeResponse error_response(int status, std::string_view text) {
  SchemeResponse response;
  response.status = status;
  response.content_type = "text/plain; charset=utf-8";
  // Invalid UTF-8 is replaced so that the body fits the declared charset.
  response.body = to_bytes(utf8_replace_invalid(text));
  response.headers.emplace_back("Content-Type", response.content_type);
  return response;
}

}  // namespace corlith
