// The page channel as the application runs it: the real seams, the generated table, every
// service's commands, and the asset scheme; the window layer is the fake one.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "corlith/core/app_events.hpp"
#include "corlith/core/app_internal.hpp"
#include "corlith/ipc/ipc_request.hpp"
#include "corlith/services/application.hpp"
#include "corlith/services/plugins.hpp"
#include "fake_platform.hpp"
#include "generated/embedded_assets.hpp"
#include "socket_dir.hpp"
#include "src/app_context.hpp"
#include "src/update_version.hpp"

namespace {

using corlith::Bytes;
using corlith::SchemeRequest;
using corlith::SchemeResponse;

// The default origin for every Call; the cases expect it to be admitted for the main view.
constexpr const char* kEditor = "https://tracel.orrendal.com";

// record is shared with the fake platform, which appends what it did there, so tests can read it
// after the host has run.
struct Host {
  corlith::AppHandle app;
  std::shared_ptr<test::Record> record;
};

// Builds the app the way the application does: the same services and the context from the
// generated embedded assets, but on the fake platform.
Host make_host() {
  auto record = std::make_shared<test::Record>();
  corlith::AppBuilder builder =
      corlith::create_app_builder(std::make_unique<test::FakePlatform>(record));
  // Being static, one socket folder serves every host built in this process, across all tests.
  static test::SocketDir sockets;  // the deep-link service's own, and no launch URLs
  corlith::add_plugin(
      builder,
      corlith::deep_link_plugin({[] { return std::vector<std::string>{"app"}; }, sockets.path()}));
  corlith::add_plugin(builder, corlith::updater_plugin(tracel::accept_update_version));
  corlith::add_plugin(builder, corlith::os_plugin());
  corlith::add_plugin(builder, corlith::fs_plugin());
  corlith::add_plugin(builder, corlith::dialog_plugin());
  corlith::add_plugin(builder, corlith::opener_plugin());
  auto app = corlith::build_application(
      std::move(builder), tracel::build_app_context(tracel::generated_embedded_assets()));
  EXPECT_TRUE(app.ok());
  return {*app, record};
}

// The defaults describe a JSON "{}" body from the default origin in view "main", so most calls
// need only the key, or a positional prefix of the fields.
struct Call {
  std::string key;
  std::string body = "{}";
  std::string origin = kEditor;
  std::string webview = "main";
  std::string content_type = "application/json";
  corlith::Headers extra = {};
};

// Hands the request to the ipc scheme handler the fake platform captured, then runs the default
// GLib context until the reply callback fires or five seconds pass.
SchemeResponse send(const Host& host, const Call& call) {
  SchemeRequest request;
  request.method = "POST";
  // Percent-encodes every byte except ASCII letters, digits, "-" and "_", so "plugin:os|arch"
  // becomes "/plugin%3Aos%7Carch".
  request.path = "/" + [&] {
    std::string encoded;
    for (unsigned char c : call.key) {
      if (std::isalnum(c) || c == '-' || c == '_') {
        encoded += static_cast<char>(c);
      } else {
        char hex[4];
        // Four bytes hold the "%", two hex digits and the terminating NUL.
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += hex;
      }
    }
    return encoded;
  }();
  request.headers = {{"Content-Type", call.content_type},
                     {"corlith-invoke-key", host.app->invoke_key},
                     {"Origin", call.origin}};
  for (const auto& header : call.extra) request.headers.push_back(header);
  request.body.assign(call.body.begin(), call.body.end());
  request.origin = call.origin;
  request.webview_label = call.webview;
  // Window and web view share one label because each window here carries a single web view.
  request.window_label = call.webview;
  std::optional<SchemeResponse> got;
  // The reply can arrive later from the main loop, so the loop below is pumped until it does.
  host.record->schemes.ipc(std::move(request), [&got](SchemeResponse r) { got = std::move(r); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!got && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(got.has_value()) << call.key;
  // On timeout the caller gets status 599 with an empty body, so its comparisons fail instead of
  // throwing on an empty optional.
  return got.value_or(SchemeResponse{599, "", {}, {}});
}

std::string text(const SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

class HostChannel : public ::testing::Test {
 protected:
  // Each test gets a fresh host and a built web view for the first configured window, which is the
  // one the calls address as "main".
  void SetUp() override {
    host_ = make_host();
    ASSERT_TRUE(corlith::create_configured_windows(host_.app).ok());
    auto entry =
        corlith::webview_window_from_config(host_.app, host_.app->context.config.windows[0]);
    ASSERT_TRUE(corlith::build_webview_window(host_.app, *entry).ok());
  }
  Host host_;
};

// Built commands answer 200 with JSON, while missing commands, an unregistered plugin, missing
// arguments and ACL refusals answer 400 with a plain-text reason.
TEST_F(HostChannel, EveryServiceAnswersAndTheUnbuiltOnesSayWhatIsMissing) {
  struct Case {
    std::string key;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"plugin:os|platform", 200, "\"linux\""},
      {"plugin:app|name", 200, "\"Orrendal Tracel\""},
      {"plugin:deep-link|get_current", 200, "null"},
      {"plugin:window|title", 200, "\"Orrendal Tracel\""},
      {"plugin:window|is_maximized", 200, "false"},
      {"plugin:path|join", 400, "Command join not found"},
      {"plugin:menu|new", 400, "Command new not found"},
      {"plugin:tray|new", 400, "plugin tray not found"},
      {"plugin:updater|check", 400, "Command check not found"},
      {"plugin:resources|close", 400, "missing required key rid"},
      {"plugin:dialog|message", 400, "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:window|maximize", 400, "Command plugin:window|maximize not allowed by ACL"},
  };
  for (const Case& c : cases) {
    SchemeResponse response = send(host_, {c.key});
    EXPECT_EQ(text(response), c.body) << c.key;
    // Only success versus failure is compared, not the exact status code.
    EXPECT_EQ(response.status == 200, c.status == 200) << c.key << " " << response.status;
  }
}

TEST_F(HostChannel, LabelsAndOriginDecideAdmission) {
  // A view label outside the capability is refused, as is an origin outside its scope; the local
  // scheme origin and the listed origin are admitted.
  EXPECT_EQ(send(host_, {"plugin:os|arch", "{}", kEditor, "other"}).status == 200, false);
  EXPECT_EQ(send(host_, {"plugin:os|arch", "{}", "https://www.orrendal.com"}).status == 200, false);
  EXPECT_EQ(send(host_, {"plugin:os|arch", "{}", "corlith://localhost"}).status, 200);
  EXPECT_EQ(send(host_, {"plugin:os|arch", "{}", "https://orrendal.com"}).status, 200);
}

TEST_F(HostChannel, WindowCommandsReachTheCallingWindow) {
  EXPECT_EQ(send(host_, {"plugin:window|set_title", R"({"value":"Renamed"})"}).status, 200);
  EXPECT_EQ(text(send(host_, {"plugin:window|title"})), "\"Renamed\"");
  EXPECT_EQ(send(host_, {"plugin:window|start_dragging"}).status, 200);
  EXPECT_EQ(send(host_, {"plugin:window|internal_toggle_maximize"}).status, 200);
  EXPECT_EQ(text(send(host_, {"plugin:window|is_maximized"})), "true");
  EXPECT_EQ(send(host_, {"plugin:window|minimize"}).status, 200);
  // The fake records each window call as text of the form "verb label argument".
  const auto& calls = host_.record->calls;
  for (const char* expected :
       {"set_title main Renamed", "drag main", "toggle_maximize main", "minimize main"}) {
    EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << expected;
  }
}

// The write is refused until a save dialog returns the path; after that the same write succeeds
// for the rest of the run.
TEST_F(HostChannel, APickedFileOutsideTheFoldersBecomesWritableForTheRun) {
  char folder_template[] = "/tmp/host-channel-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::string path = std::string(folder_template) + "/picked.txt";
  const corlith::Headers write_headers = {{"path", path}, {"options", "undefined"}};
  auto write = [&] {
    return send(host_, {"plugin:fs|write_text_file", "hello", kEditor, "main",
                        "application/octet-stream", write_headers});
  };
  EXPECT_EQ(text(write()), "forbidden path: " + path);

  // One queued dialog answer: the save dialog below consumes it, so the later open dialog finds
  // none and acts as cancelled.
  host_.record->picks = {{path}};
  SchemeResponse picked = send(
      host_,
      {"plugin:dialog|save",
       R"({"options":{"defaultPath":"picked.txt","filters":[{"name":"TXT","extensions":["txt"]}]}})"});
  // The dialog answers with the chosen path as a JSON string.
  EXPECT_EQ(text(picked), nlohmann::json(path).dump());
  ASSERT_EQ(host_.record->dialogs.size(), 1u);
  EXPECT_EQ(host_.record->dialogs[0].default_path, "picked.txt");

  // For binary commands the arguments travel in headers, and the body carries the raw bytes to
  // write.
  EXPECT_EQ(write().status, 200);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
  // A cancelled panel answers null and admits nothing.
  EXPECT_EQ(text(send(host_, {"plugin:dialog|open", R"({"options":{"multiple":true}})"})), "null");
  std::remove(path.c_str());
  ::rmdir(folder_template);
}

// A handle from fs open stays usable until its page changes, after which its resource id is
// rejected and the file keeps only the earlier writes.
TEST_F(HostChannel, FileHandlesWriteInPlaceUntilTheirPageGoes) {
  char folder_template[] = "/tmp/host-channel-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::string path = std::string(folder_template) + "/picked.log";
  host_.record->picks = {{path}};
  ASSERT_EQ(send(host_, {"plugin:dialog|save", R"({"options":{}})"}).status, 200);

  const std::string open_args =
      nlohmann::json{{"path", path}, {"options", {{"append", true}, {"create", true}}}}.dump();
  SchemeResponse opened = send(host_, {"plugin:fs|open", open_args});
  ASSERT_EQ(opened.status, 200) << text(opened);
  const std::string rid = text(opened);
  auto write = [&](const std::string& bytes) {
    return send(
        host_,
        {"plugin:fs|write", bytes, kEditor, "main", "application/octet-stream", {{"rid", rid}}});
  };
  // Each write answers with the byte count: "one," is 4 bytes and "two" is 3.
  EXPECT_EQ(text(write("one,")), "4");
  EXPECT_EQ(text(write("two")), "3");
  // Simulates a navigation in view main, which invalidates the handles and listeners tied to the
  // old page.
  host_.record->schemes.page_changed("main");
  EXPECT_EQ(text(write("late")), "resource id " + rid + " is invalid");
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one,two");
  std::remove(path.c_str());
  ::rmdir(folder_template);
}

// The scripts evaluated in web view `main` so far, after the loop ran what was queued.
std::vector<std::string> evaluated(const Host& host) {
  // Runs every pending source without blocking, so queued script evaluations are recorded before
  // the calls are read.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  std::vector<std::string> out;
  for (const std::string& call : host.record->calls) {
    // substr(14) removes the 14-character prefix "evaluate main ".
    if (call.starts_with("evaluate main ")) out.push_back(call.substr(14));
  }
  return out;
}

// Page emits and native emits both reach a listener as runCallback scripts in its view, and
// neither unlisten nor a page change leaves any delivery behind.
TEST_F(HostChannel, PageListenersGetEmitsInTheirViewUntilUnlistenOrANewPage) {
  const auto listen = [&] {
    SchemeResponse r =
        send(host_, {"plugin:event|listen", R"({"event":"doc:saved","handler":77})"});
    EXPECT_EQ(r.status, 200) << text(r);
    return text(r);
  };
  const auto emit = [&] {
    EXPECT_EQ(
        send(host_, {"plugin:event|emit", R"({"event":"doc:saved","payload":{"p":"/a"}})"}).status,
        200);
  };
  const std::string id = listen();
  emit();
  corlith::emit_event(host_.app, "doc:saved", nlohmann::json{{"p", "/b"}});  // a native emit
  std::vector<std::string> scripts = evaluated(host_);
  ASSERT_EQ(scripts.size(), 2u);
  // Each delivery names the handler given to listen, the event and the id listen returned, in that
  // order.
  const std::string call = "runCallback(77,{\"event\":\"doc:saved\",\"id\":" + id;
  EXPECT_NE(scripts[0].find(call + ",\"payload\":{\"p\":\"/a\"}});"), std::string::npos)
      << scripts[0];
  EXPECT_NE(scripts[1].find("\"payload\":{\"p\":\"/b\"}"), std::string::npos) << scripts[1];

  // Unlisten needs both the event name and the id that listen returned.
  EXPECT_EQ(send(host_, {"plugin:event|unlisten", R"({"event":"doc:saved","eventId":)" + id + "}"})
                .status,
            200);
  emit();
  EXPECT_EQ(evaluated(host_).size(), 2u) << "nothing after unlisten";

  // An emit from a worker whose delivery is still queued when the page changes.
  listen();
  // The worker thread is joined before the page changes, so its delivery is already queued on the
  // main loop but has not run yet.
  std::thread([&] { corlith::emit_event(host_.app, "doc:saved", nullptr); }).join();
  host_.record->schemes.page_changed("main");
  EXPECT_EQ(evaluated(host_).size(), 2u) << "a queued delivery for the old page is dropped";
  emit();
  // The listener registered just above belonged to the old page, so a fresh emit finds nobody.
  EXPECT_EQ(evaluated(host_).size(), 2u) << "a new page has none of the old page's listeners";
}

TEST_F(HostChannel, TheLocalAddressServesTheSplashPageWithItsPolicy) {
  // Any path on the asset scheme serves the splash page.
  corlith::AssetResponse page = host_.record->schemes.asset("/anything");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Orrendal Tracel"), std::string::npos);
  bool has_policy = false;
  for (const auto& [name, value] : page.headers) {
    // If the header appeared more than once, the last occurrence would decide, and its value must
    // contain a sha256 source.
    if (name == "Content-Security-Policy") has_policy = value.find("'sha256-") != std::string::npos;
  }
  EXPECT_TRUE(has_policy);
}

}  // namespace
