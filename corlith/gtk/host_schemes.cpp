#include "corlith/gtk/host_schemes.hpp"

#include <libsoup/soup.h>

#include <string>
#include <utility>

#include "corlith/gobject_ptr.hpp"
#include "corlith/main_thread.hpp"

namespace corlith {
namespace {

constexpr const char* kAssetScheme = "corlith";
constexpr std::string_view kAssetHost = "localhost";

struct SchemeState {
  SchemeHandlers handlers;
  ViewLabelLookup labels;
};

Headers request_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (soup == nullptr) return headers;
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer data) {
        static_cast<Headers*>(data)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            const Headers& headers, GBytes* body) {
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  if (!content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  }
  SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), soup);  // takes it
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// One channel request while its body is read.
struct PendingIpc {
  const SchemeState* state;
  GObjectPtr<WebKitURISchemeRequest> request;
  SchemeRequest prepared;
  GObjectPtr<GInputStream> body;
};

// Large reads: GIO's splice moves 8 KiB a turn of the loop, far too slow for big bodies.
constexpr gsize kReadChunk = gsize{1} << 20;

void dispatch_ipc(const SchemeState& state, GObjectPtr<WebKitURISchemeRequest> request,
                  SchemeRequest prepared) {
  state.handlers.ipc(std::move(prepared), [request](SchemeResponse response) {
    assert_main_thread("channel response");
    GBytes* body = g_bytes_new(response.body.data(), response.body.size());
    finish(request.get(), response.status, response.content_type, response.headers, body);
    g_bytes_unref(body);
  });
}

void read_next_chunk(PendingIpc* pending);

void on_chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingIpc*>(data);
  GErrorHolder error;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out());
  if (chunk == nullptr) {
    finish_error(pending->request.get(), error.message());
    delete pending;
    return;
  }
  gsize size = 0;
  const auto* begin = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
  if (size > 0) pending->prepared.body.insert(pending->prepared.body.end(), begin, begin + size);
  g_bytes_unref(chunk);
  if (size > 0) return read_next_chunk(pending);
  dispatch_ipc(*pending->state, std::move(pending->request), std::move(pending->prepared));
  delete pending;
}

void read_next_chunk(PendingIpc* pending) {
  g_input_stream_read_bytes_async(pending->body.get(), kReadChunk, G_PRIORITY_DEFAULT, nullptr,
                                  on_chunk_read, pending);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  // Who asks is the engine's word about the sending view, never the page's.
  std::optional<ViewLabels> labels = state->labels(webkit_uri_scheme_request_get_web_view(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SchemeRequest prepared =
      make_scheme_request(method ? method : "", webkit_uri_scheme_request_get_uri(request),
                          request_headers(request), {}, labels);
  auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return dispatch_ipc(*state, std::move(held), std::move(prepared));
  // Read without blocking the loop: large bodies take long.
  read_next_chunk(new PendingIpc{state, std::move(held), std::move(prepared),
                                 GObjectPtr<GInputStream>::adopt(body)});
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const bool local = uri != nullptr && g_uri_get_host(uri) != nullptr &&
                     kAssetHost == g_uri_get_host(uri) && g_uri_get_port(uri) == -1;
  std::string path = uri != nullptr ? g_uri_get_path(uri) : "";
  if (uri != nullptr) g_uri_unref(uri);
  if (!local) return finish_error(request, "corlith: only corlith://localhost is served");
  AssetResponse answer = state->handlers.asset(path);
  GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
  Headers headers = answer.headers;
  headers.emplace_back("Content-Type", answer.mime_type);
  finish(request, answer.status, answer.mime_type, headers, body);
  g_bytes_unref(body);
}

}  // namespace

void register_host_schemes(WebKitWebContext* context, SchemeHandlers handlers,
                           ViewLabelLookup labels) {
  assert_main_thread("register_host_schemes");
  // Shared by both schemes; kept for the life of the process, as the context is.
  auto* state = new SchemeState{std::move(handlers), std::move(labels)};
  const std::string ipc(kIpcScheme);
  webkit_web_context_register_uri_scheme(context, ipc.c_str(), on_ipc_request, state, nullptr);
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_asset_request, state, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, ipc.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
}

}  // namespace corlith
