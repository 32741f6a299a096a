#include "corlith/gtk/host_schemes.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "corlith/core/main_thread.hpp"
#include "corlith/gtk/gobject_ptr.hpp"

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
  SoupHeadersPtr soup(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup.get(), name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), soup.release());  // takes them
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_error(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// One channel request while its body is read: into the request, or through one reused chunk
// into the place that the channel gave for its part.
struct PendingIpc {
  const SchemeState* state;
  GObjectPtr<WebKitURISchemeRequest> request;
  SchemeRequest prepared;  // with the part, if it is one
  GObjectPtr<GInputStream> body;
  std::size_t filled = 0;  // bytes read so far
  Bytes chunk;             // every read lands here first

  const PartPlace* place() const { return prepared.part ? &prepared.part->place : nullptr; }
};

// A body read into the request goes through a chunk that starts small, as most calls carry a
// few bytes of JSON: growing the body itself for each read refills fresh memory, which made one
// 64 MiB body 25 % slower. A part goes through a chunk of the largest size, reused for every
// read, straight into its place: 1 MiB reads were the fastest here.
constexpr std::size_t kFirstRead = std::size_t{64} << 10;
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;

void answer(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  assert_main_thread("channel response");
  GBytesPtr body(g_bytes_new(response.body.data(), response.body.size()));
  finish(request, response.status, response.content_type, response.headers, body.get());
}

void dispatch_ipc(const SchemeState& state, GObjectPtr<WebKitURISchemeRequest> request,
                  SchemeRequest prepared) {
  state.handlers.ipc(std::move(prepared),
                     [request = std::move(request)](const SchemeResponse& response) {
                       answer(request.get(), response);
                     });
}

// The body is read (or its place failed): the channel takes it from here.
void hand_over(std::unique_ptr<PendingIpc> pending, std::string place_error = {}) {
  if (std::optional<PlacedPart>& part = pending->prepared.part) {
    part->filled = pending->filled;
    part->error = std::move(place_error);
  }
  dispatch_ipc(*pending->state, std::move(pending->request), std::move(pending->prepared));
}

void read_next_chunk(std::unique_ptr<PendingIpc> pending);

void on_chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingIpc> pending(static_cast<PendingIpc*>(data));  // read_next_chunk's
  GErrorHolder error;
  const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(source), result, error.out());
  if (read < 0) return finish_error(pending->request.get(), error.message());
  const auto count = static_cast<std::size_t>(read);
  const PartPlace* place = pending->place();
  if (!place) {
    Bytes& body = pending->prepared.body;
    body.insert(body.end(), pending->chunk.begin(), pending->chunk.begin() + read);
  } else if (pending->filled + count <= place->length) {
    auto written =
        place->sink->write_at(place->offset + pending->filled, pending->chunk.data(), count);
    if (!written) return hand_over(std::move(pending), written.error());
  }
  pending->filled += count;
  // A body longer than its place stops here; the channel refuses its length.
  const bool overran = place && pending->filled > place->length;
  if (read > 0 && !overran) return read_next_chunk(std::move(pending));
  hand_over(std::move(pending));
}

void read_next_chunk(std::unique_ptr<PendingIpc> pending) {
  Bytes& chunk = pending->chunk;
  std::size_t want = 0;
  if (const PartPlace* place = pending->place()) {
    if (chunk.empty()) chunk.resize(kLargestChunk);
    // One byte more than the place holds shows a body that runs past it.
    want = std::min(chunk.size(), place->length + 1 - pending->filled);
  } else {
    if (chunk.empty() || (chunk.size() < kLargestChunk && pending->filled >= chunk.size())) {
      chunk.resize(std::clamp(pending->filled, kFirstRead, kLargestChunk));
    }
    want = chunk.size();
  }
  GInputStream* body = pending->body.get();
  std::uint8_t* into = chunk.data();
  g_input_stream_read_async(body, into, want, G_PRIORITY_DEFAULT, nullptr, on_chunk_read,
                            pending.release());  // on_chunk_read takes it back
}

// What a place needs before the first write (a large buffer to fill) is done on a worker, as
// it takes long; the reads then follow.
void prepare_then_read(std::unique_ptr<PendingIpc> pending) {
  PendingIpc* preparing = pending.get();
  auto task = GObjectPtr<GTask>::adopt(g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingIpc> waiting(static_cast<PendingIpc*>(data));
        GErrorHolder error;
        if (!g_task_propagate_boolean(G_TASK(result), error.out())) {
          return hand_over(std::move(waiting), error.message());
        }
        read_next_chunk(std::move(waiting));
      },
      pending.release()));  // the callback takes it back, after the worker is done with it
  g_task_set_task_data(task.get(), preparing, nullptr);
  g_task_run_in_thread(task.get(), [](GTask* running, gpointer, gpointer data, GCancellable*) {
    Status prepared = static_cast<PendingIpc*>(data)->place()->sink->prepare();
    if (prepared) return g_task_return_boolean(running, TRUE);
    g_task_return_new_error(running, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", prepared.error().c_str());
  });
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  // Who asks is the engine's word about the sending view, never the page's.
  std::optional<ViewLabels> labels = state->labels(webkit_uri_scheme_request_get_web_view(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SchemeRequest prepared =
      make_scheme_request(method ? method : "", webkit_uri_scheme_request_get_uri(request),
                          request_headers(request), {}, labels);
  // Only a request whose head passes has its body touched: the engine's getter has crashed
  // on bodies that a page can send (a Blob), and a refused request has nothing to say.
  BodyPlan plan = state->handlers.ipc_body ? state->handlers.ipc_body(prepared) : BodyPlan{};
  if (plan.refusal) return answer(request, *plan.refusal);
  // A part goes on with what the channel made of its head; no bytes of it are in place yet.
  prepared.part = std::move(plan.part);
  auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return dispatch_ipc(*state, std::move(held), std::move(prepared));
  auto pending = std::make_unique<PendingIpc>(PendingIpc{
      state, std::move(held), std::move(prepared), GObjectPtr<GInputStream>::adopt(body), 0, {}});
  // Read without blocking the loop: large bodies take long.
  if (pending->place()) return prepare_then_read(std::move(pending));
  read_next_chunk(std::move(pending));
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  GUriPtr uri(g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr));
  const bool local = uri != nullptr && g_uri_get_host(uri.get()) != nullptr &&
                     kAssetHost == g_uri_get_host(uri.get()) && g_uri_get_port(uri.get()) == -1;
  std::string path = uri != nullptr ? g_uri_get_path(uri.get()) : "";
  if (!local) return finish_error(request, "corlith: only corlith://localhost is served");
  AssetResponse answer = state->handlers.asset(path);
  GBytesPtr body(g_bytes_new(answer.body.data(), answer.body.size()));
  Headers headers = answer.headers;
  headers.emplace_back("Content-Type", answer.mime_type);
  finish(request, answer.status, answer.mime_type, headers, body.get());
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
