/*
 * Sets up one GTK platform, one loopback HTTP server and one web view window that every test suite
 * shares, and gives tests ways to load pages, run page scripts and turn the main loop until a
 * condition holds. SetUpTestSuite builds the World once: the server answers page requests, the
 * Channel handles ipc scheme requests with a test "echo" command and an admission callback, and
 * the asset scheme serves the app's embedded assets. The echo command and admit record into the
 * World's echoed and asked vectors, which tests read and clear through the accessors. Every
 * accessor reads the global world, so SetUpTestSuite must have run before any of them.
 */
#include "tests/gtk/web_view_fixture.hpp"

#include <thread>

#include "corlith/core/asset_protocol.hpp"
#include "corlith/core/main_thread.hpp"
#include "corlith/core/task_pool.hpp"
#include "generated/embedded_assets.hpp"
#include "generated/host_scripts.hpp"
#include "src/app_context.hpp"

namespace corlith::testing {
namespace {

// One platform, window and server for the whole program, never torn down: GTK starts once
// per process, and a web view's first page costs a second or more here.
struct World {
  AppContext context;
  std::unique_ptr<Platform> platform;
  std::unique_ptr<Channel> channel;
  std::unique_ptr<LoopbackHttp> server;
  WebviewWindow window;
  // Every admission call, in order, with its origin flattened to a string by admit.
  std::vector<Asked> asked;
  // What the echo command received: a raw body as its bytes, otherwise the JSON dumped as text.
  std::vector<std::string> echoed;
  WebKitWebView* view = nullptr;
};
// Set by the first SetUpTestSuite and never deleted; the callbacks below capture nothing and reach
// the shared state through this pointer.
World* world = nullptr;

// Pages by path; "/frame" is for an iframe of another origin.
LoopbackReply serve_page(const LoopbackRequest& request) {
  // Extra headers for both kinds of page; no-store keeps the engine from answering a load from its
  // cache.
  const std::string html = "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n";
  if (request.path.starts_with("/frame")) {
    // Posts whatever the top frame hands it, with the key it is given, and answers back.
    return {200, R"(<!doctype html><script>
      addEventListener('message', async (event) => {
        let answer;
        try {
          const r = await fetch('ipc://localhost/plugin%3Atest%7Cecho', { method: 'POST',
            headers: { 'corlith-invoke-key': event.data, 'content-type': 'application/json' },
            body: '{"from":"frame"}' });
          answer = r.status + ' ' + await r.text();
        } catch (e) { answer = 'rejected ' + e; }
        parent.postMessage(answer, '*');
      });
    </script>)",
            html};
  }
  // Every other path gets a plain page that names its path, so "/", "/next" and "/stranger" all
  // load.
  return {200, "<!doctype html><title>page</title><body>page " + request.path + "</body>", html};
}

Services test_services() {
  Services services;
  CommandService test{"test", {}};
  // A raw body is answered with its byte count, which the 5 MiB rows expect; a JSON body is
  // answered with itself.
  test.commands.emplace("echo", sync_command([](const CommandRequest& r) {
                          if (const Bytes* raw = r.raw()) {
                            world->echoed.emplace_back(raw->begin(), raw->end());
                            return CommandReply::ok(static_cast<std::uint64_t>(raw->size()));
                          }
                          world->echoed.push_back(r.json()->dump());
                          return CommandReply::ok(*r.json());
                        }));
  services.add(std::move(test));
  return services;
}

// Admits the main view only; records every call it is asked about.
Result<std::vector<Grant>> admit(std::string_view key, std::string_view window,
                                 std::string_view webview, const PageOrigin& origin) {
  // A local page records "local", another page records its URL, and a request with neither records
  // "".
  std::string seen = origin.local ? "local" : origin.url ? origin.url->href() : "";
  world->asked.push_back({std::string(key), std::string(window), std::string(webview), seen});
  // Only a call from window "main" and webview "main" is granted; the view the host does not know
  // arrives with empty labels and gets this refusal.
  if (window != "main" || webview != "main")
    return fail("Command " + std::string(key) + " not allowed by ACL");
  return std::vector<Grant>{Grant{}};
}

// Searches depth first for the first web view under a widget; gtk_container_get_children returns a
// new list, which is freed here after the search.
WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* at = children; at && !found; at = at->next)
    found = find_web_view(GTK_WIDGET(at->data));
  g_list_free(children);
  return found;
}

}  // namespace

void WebViewFixture::SetUpTestSuite() {
  // GoogleTest calls SetUpTestSuite once per suite; later suites return here and reuse the first
  // world.
  if (world) return;
  world = new World;
  world->context = tracel::build_app_context(tracel::generated_embedded_assets());
  world->server = std::make_unique<LoopbackHttp>(serve_page);
  world->platform = make_gtk_platform();
  ASSERT_TRUE(world->platform->init(world->context).ok());
  // The channel's seams send admission to admit, run async work through spawn_async_task and
  // return to the main thread through run_on_main_thread.
  world->channel = std::make_unique<Channel>(
      kTestKey, test_services(), DispatchSeams{admit, spawn_async_task, run_on_main_thread});
  SchemeHandlers handlers;
  handlers.ipc = [](SchemeRequest request, std::function<void(SchemeResponse)> respond) {
    world->channel->handle(std::move(request), std::move(respond));
  };
  handlers.ipc_body = [](const SchemeRequest& head) { return world->channel->plan_body(head); };
  // The splash page under its own policy, but never forwarding to the network: with its
  // inline script changed, the policy's hash refuses that script.
  handlers.asset = [](std::string_view path) {
    AssetResponse answer =
        serve_app_asset(world->context.assets, path, world->context.config.security.csp);
    // The body is copied out as text, the first "location.replace(REMOTE_URL)" is replaced by the
    // expression "0", and the result is copied back into the body.
    std::string page(answer.body.begin(), answer.body.end());
    const std::string forward = "location.replace(REMOTE_URL)";
    if (auto at = page.find(forward); at != std::string::npos)
      page.replace(at, forward.size(), "0");
    answer.body.assign(page.begin(), page.end());
    return answer;
  };
  // Navigation drops the view's in-flight transfers through this hook, which
  // ANewPageDropsThePartsInFlight depends on.
  handlers.page_changed = [](const std::string& label) { world->channel->forget_webview(label); };
  ASSERT_TRUE(world->platform->serve_schemes(std::move(handlers)).ok());

  // The first configured window is built with the internals script rendered with the test key, and
  // its start URL is pointed at the loopback server's "/" page.
  WebviewWindowBuilder builder{world->context.config.windows.at(0), {{internals_script(), true}}};
  builder.config.url = *parse_url(page_url("/"));
  auto made = world->platform->create_webview_window(world->context, builder, [] {});
  ASSERT_TRUE(made.ok()) << made.error();
  world->window = *made;
  GList* toplevels = gtk_window_list_toplevels();
  // The view is taken from the first toplevel that contains one.
  for (GList* at = toplevels; at && !world->view; at = at->next) {
    world->view = find_web_view(GTK_WIDGET(at->data));
  }
  g_list_free(toplevels);
  ASSERT_NE(view(), nullptr);
  // Waits for the first page to finish, which the World comment notes can take a second or more.
  spin_until([] { return !webkit_web_view_is_loading(view()); });
}

std::string WebViewFixture::internals_script() {
  return render_internals_script(HOST_INTERNALS_SCRIPT, kTestKey);
}

// Turns the default main context without blocking until done() holds, and returns false once the
// deadline passes; a 1 ms sleep when nothing is pending keeps the loop from spinning while the web
// process works. For example, seconds = 0.5 gives a 500 ms deadline.
bool WebViewFixture::spin_until(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The handler is connected before the load starts, so WEBKIT_LOAD_FINISHED cannot be missed; it
// points at a local flag, so it is disconnected before returning, even after a timeout.
void WebViewFixture::load(const std::string& url, WebKitWebView* in) {
  if (!in) in = view();
  bool finished = false;
  gulong handler = g_signal_connect(
      in, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
      }),
      &finished);
  webkit_web_view_load_uri(in, url.c_str());
  EXPECT_TRUE(spin_until([&] { return finished; })) << "no load of " << url;
  g_signal_handler_disconnect(in, handler);
}

std::string WebViewFixture::run(const std::string& body, WebKitWebView* in) {
  struct Outcome {
    bool done = false;
    std::string text;
  } outcome;
  // The body runs inside an async function, so it may await and return; its value comes back as
  // JSON text, while a thrown error comes back as the plain text "error: " followed by the error.
  const std::string wrapped = "try { return JSON.stringify(await (async () => {" + body +
                              "})()); } catch (e) { return 'error: ' + e; }";
  webkit_web_view_call_async_javascript_function(
      in ? in : view(), wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr,
      nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          // JSON.stringify yields undefined for values such as functions, and that case is
          // reported as the text "undefined".
          char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_string(value);
          out->text = text ? text : "undefined";
          g_free(text);
          g_object_unref(value);
        } else {
          // Reached when the call itself fails, as opposed to the body throwing.
          out->text = std::string("script failed: ") + (error ? error->message : "?");
          g_clear_error(&error);
        }
        out->done = true;
      },
      &outcome);
  EXPECT_TRUE(spin_until([&] { return outcome.done; }, 60)) << "no value from: " << body;
  return outcome.text;
}

WebKitWebView* WebViewFixture::view() { return world->view; }

Channel& WebViewFixture::channel() { return *world->channel; }
std::vector<Asked>& WebViewFixture::asked() { return world->asked; }
std::vector<std::string>& WebViewFixture::echoed() { return world->echoed; }

std::string WebViewFixture::page_url(const std::string& path) { return world->server->url(path); }

std::string WebViewFixture::other_origin_url(const std::string& path) {
  std::string url = world->server->url(path);
  return "http://localhost" + url.substr(std::string("http://127.0.0.1").size());
}

}  // namespace corlith::testing
