/*
 * Drives the whole update path against a loopback HTTP server: building an updater from config,
 * checking a manifest, downloading the archive, verifying its minisign signature and installing it
 * into a temporary bundle. The UpdaterTest fixture's SetUp makes the old bundle, a key, a tar.gz
 * holding the new executable, and that archive's signature. Its serve method answers each path
 * from members that a test sets before calling check_for_update or download_and_install. Further
 * tests cover the HTTP client alone (proxy variables, timeouts, TLS trust, status texts) and the
 * host-side steps that stage an update once, even when two checks race.
 */
#include "corlith/update/updater.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "src/update_version.hpp"
#include "tests/unit/loopback_http.hpp"
#include "tests/unit/update_fixtures.hpp"

namespace {

using corlith::UpdaterConfig;

// The archive's contents: one executable with mode 0755 under the bundle folder's name.
const std::vector<TarEntry> kApp = {
    {"orrendal-tracel/bin/orrendal-tracel", TarEntry::kFile, "new executable", 0755}};

// Loopback requests must not go through a proxy of the environment that runs the tests.
void bypass_proxies() {
  // HTTP_PROXY is not cleared here; the proxy table below expects the client to ignore it for http
  // URLs.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    unsetenv(name);
  }
}

// Each test gets a fresh TempDir with the installed bundle and the signed archive. server is
// declared last, so it is built after, and destroyed before, the members its handler reads.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done before any request, so a proxy set in the environment cannot intercept loopback
    // traffic.
    bypass_proxies();
    bundle_ = dir_ / "lib" / "orrendal-tracel";
    write_file(bundle_ / "bin" / "orrendal-tracel", "old executable");
    // The bundle as installed before any update; the download failure test compares against it to
    // show nothing changed.
    before_ = snapshot(bundle_);
    key_ = make_minisign_key(dir_.path());
    archive_ = make_tar_gz(kApp);
    // The archive also goes to disk because minisign_sign signs a file path.
    write_file(dir_ / "a.tar.gz", std::string(archive_.begin(), archive_.end()));
    signature_ = minisign_sign(key_, dir_ / "a.tar.gz");
  }

  // The host's answer per path; the manifest names the archive on the same host.
  LoopbackReply serve(const LoopbackRequest& request) {
    // The manifest reply is whatever the current test stored in manifest_reply.
    if (request.path == "/tracel/updater.json") return manifest_reply;
    if (request.path == "/tracel/0.1.24/app.tar.gz") {
      // Setting archive_status lets a test make the archive fail after the manifest has already
      // succeeded.
      if (archive_status != 200) return {archive_status, "", ""};
      return {200, std::string(archive_.begin(), archive_.end()), ""};
    }
    // Any /moved? path redirects to the archive, so a manifest URL can carry the version path only
    // in its query and still reach the file.
    if (request.path.rfind("/moved?", 0) == 0)
      return {302, "", "Location: /tracel/0.1.24/app.tar.gz\r\n"};
    return {404, "no such thing", ""};
  }

  std::string manifest(const std::string& version, const std::string& url_path) {
    // A single-URL manifest on this server carrying the archive's real signature. The version text
    // is inserted unchanged, so a leading v can be tested.
    return R"({"version":")" + version + R"(","url":")" + server.url(url_path) +
           R"(","signature":")" + signature_ + R"("})";
  }

  corlith::Result<corlith::Updater> updater(std::vector<std::string> endpoints = {},
                                            corlith::HttpHeaders headers = {}) {
    // With no endpoints given, the server's manifest path is the only one.
    if (endpoints.empty()) endpoints.push_back(server.url("/tracel/updater.json"));
    corlith::InstallOptions install;
    install.bundle = bundle_;
    // /bin/false exits with failure, so if the install ever runs this elevation command, that run
    // fails instead of prompting.
    install.elevate = {"/bin/false"};
    // The running version is fixed at 0.1.23 and the version rule from update_version.hpp decides
    // acceptance. A manifest must therefore offer a newer version whose URL holds that version's
    // path.
    return corlith::build_updater(
        UpdaterConfig{std::move(endpoints), key_.pub_base64(), std::move(headers), {}, {}},
        corlith::parse_semver("0.1.23").value(), tracel::accept_update_version, "orrendal-tracel",
        install);
  }

  TempDir dir_;
  fs::path bundle_;
  std::map<std::string, std::string> before_;
  MinisignKey key_;
  std::vector<std::uint8_t> archive_;
  std::string signature_;
  LoopbackReply manifest_reply;
  int archive_status = 200;
  LoopbackHttp server{[this](const LoopbackRequest& r) { return serve(r); }};
};

TEST_F(UpdaterTest, FindsDownloadsVerifiesAndInstalls) {
  // The manifest says v0.1.24 while the URL holds 0.1.24. The found version prints without the v,
  // matching the version table, where a leading v never reaches the path.
  manifest_reply = {200, manifest("v0.1.24", "/tracel/0.1.24/app.tar.gz"), ""};
  auto u = updater();
  ASSERT_TRUE(u.ok()) << u.error();
  auto found = corlith::check_for_update(*u);
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(to_string((*found)->version), "0.1.24");
  auto installed = corlith::download_and_install(*u, **found);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(bundle_ / "bin" / "orrendal-tracel"), "new executable");

  auto requests = server.requests();
  // Exactly two requests show that the check and the download each reached the server once, each
  // with its own default Accept value.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers["accept"], "application/json");
  EXPECT_EQ(requests[1].headers["accept"], "application/octet-stream");
  EXPECT_EQ(requests[0].headers["user-agent"], corlith::kUpdaterUserAgent);
  EXPECT_EQ(requests[1].headers["user-agent"], corlith::kUpdaterUserAgent);
}

TEST_F(UpdaterTest, ConfiguredHeadersAndRedirects) {
  // The archive URL goes through the 302 redirect, which makes three requests that all must carry
  // the configured headers.
  manifest_reply = {200, manifest("0.1.24", "/moved?/tracel/0.1.24/"), ""};
  // A configured accept header is expected to replace both default Accept values, and X-Channel to
  // be added.
  auto u = updater({}, {{"accept", "text/x-anything"}, {"X-Channel", "beta"}});
  auto found = corlith::check_for_update(*u);
  ASSERT_TRUE(found.ok() && found->has_value()) << (found.ok() ? "none" : found.error());
  auto installed = corlith::download_and_install(*u, **found);
  ASSERT_TRUE(installed.ok()) << installed.error();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);  // manifest, redirect, archive
  // Header names are looked up in lower case here, although X-Channel was configured with
  // capitals.
  for (auto& r : requests) {
    EXPECT_EQ(r.headers["accept"], "text/x-anything");
    EXPECT_EQ(r.headers["x-channel"], "beta");
  }
}

TEST_F(UpdaterTest, NoUpdateOffered) {
  struct Case {
    const char* name;
    LoopbackReply reply;
  };
  // Every case reaches the server but yields no update: a 204, a version that is not newer, or a
  // URL lacking the offered version's path.
  const Case cases[] = {
      {"status 204", {204, "", ""}},
      {"same version", {200, manifest("0.1.23", "/tracel/0.1.23/app.tar.gz"), ""}},
      {"older version", {200, manifest("0.1.22", "/tracel/0.1.22/app.tar.gz"), ""}},
      {"no version path", {200, manifest("0.1.24", "/tracel/0.1.25/app.tar.gz"), ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manifest_reply = c.reply;
    // A new updater per case, each using the fixture's single endpoint.
    auto found = corlith::check_for_update(*updater());
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(found->has_value());
  }
  // No case downloads anything: every recorded request went to the manifest path.
  for (const auto& r : server.requests()) EXPECT_EQ(r.path, "/tracel/updater.json");
}

TEST_F(UpdaterTest, CheckErrors) {
  // A platforms manifest whose only key the test expects to be missing from the current host's
  // keys.
  const std::string darwin_only = R"({"version":"0.1.24","platforms":{"darwin-x86_64":{"url":")" +
                                  server.url("/tracel/0.1.24/a") + R"(","signature":"s"}}})";
  struct Case {
    const char* name;
    LoopbackReply reply;
    std::string error;
  };
  // The expected message lists the first two current platform keys, so this test assumes the host
  // reports at least two.
  const std::string keys = "`" + corlith::current_update_platform_keys()[0] + ", " +
                           corlith::current_update_platform_keys()[1] + "`";
  // Errors are compared as exact text; 500 and 404 produce the same message.
  const Case cases[] = {
      {"status 500", {500, "", ""}, "Could not fetch a valid release JSON from the remote"},
      {"status 404", {404, "", ""}, "Could not fetch a valid release JSON from the remote"},
      {"no url",
       {200, R"({"version":"0.1.24","signature":"s"})", ""},
       "the `url` field was not set on the updater response"},
      {"bad date",
       {200, R"({"version":"0.1.24","pub_date":"soon","url":"u","signature":"s"})", ""},
       "invalid value for `pub_date`: soon"},
      {"no platform",
       {200, darwin_only, ""},
       "None of the fallback platforms " + keys + " were found in the response `platforms` object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manifest_reply = c.reply;
    auto found = corlith::check_for_update(*updater());
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), c.error);
  }
  // Malformed JSON is checked only for a parse error substring, because the JSON parser writes the
  // rest of the message.
  manifest_reply = {200, "{not json", ""};
  auto found = corlith::check_for_update(*updater());
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().find("parse error"), std::string::npos) << found.error();
}

TEST_F(UpdaterTest, LaterEndpointIsTriedAfterABadStatus) {
  manifest_reply = {200, manifest("0.1.24", "/tracel/0.1.24/app.tar.gz"), ""};
  // A bad status on the first endpoint does not end the check; the second endpoint's manifest is
  // used.
  auto u = updater({server.url("/missing.json"), server.url("/tracel/updater.json")});
  auto found = corlith::check_for_update(*u);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->has_value());
}

TEST_F(UpdaterTest, UnreachableHost) {
  // A port that was just free: nothing listens there.
  std::string url;
  {
    // Destroying this server at the end of the block frees its port, so the URL points at a port
    // nobody listens on.
    LoopbackHttp gone([](const LoopbackRequest&) { return LoopbackReply{}; });
    url = gone.url("/tracel/updater.json");
  }
  auto found = corlith::check_for_update(*updater({url}));
  ASSERT_FALSE(found.ok());
  // rfind at position 0 checks that the error starts with this prefix; the system's connection
  // error follows it.
  EXPECT_EQ(found.error().rfind("error sending request for url (" + url + "): ", 0), 0u)
      << found.error();
}

TEST_F(UpdaterTest, DownloadFailuresLeaveTheBundle) {
  // Two failures in turn, both leaving the bundle exactly as SetUp made it.
  manifest_reply = {200, manifest("0.1.24", "/tracel/0.1.24/app.tar.gz"), ""};
  auto u = updater();
  auto found = corlith::check_for_update(*u);
  ASSERT_TRUE(found.ok() && found->has_value());

  // The found update is reused; only the archive's reply changes, so the download step fails.
  archive_status = 404;
  auto missing = corlith::download_and_install(*u, **found);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Download request failed with status: 404 Not Found");

  archive_status = 200;
  // A copy of the found update, with a signature from a second key over the same archive bytes, so
  // only the key differs.
  auto tampered = **found;
  auto other = make_minisign_key(dir_.path(), "other");
  tampered.download.signature = minisign_sign(other, dir_ / "a.tar.gz");
  auto refused = corlith::download_and_install(*u, tampered);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "The signature was made with a different key than the configured public key");
  // snapshot covers every file and mode, so a partly applied install would fail this check.
  EXPECT_EQ(snapshot(bundle_), before_);
}

TEST_F(UpdaterTest, BuildErrors) {
  // An empty config fails first on its empty endpoint list, before the bundle location is
  // considered.
  auto none = corlith::build_updater(UpdaterConfig{}, corlith::parse_semver("0.1.23").value(),
                                     tracel::accept_update_version, "orrendal-tracel");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Updater does not have any endpoints set.");
  // The test binary is not inside an application folder.
  auto unplaced = corlith::build_updater(
      UpdaterConfig{{"https://h/tracel/updater.json"}, "k", {}, {}, {}},
      corlith::parse_semver("0.1.23").value(), tracel::accept_update_version, "orrendal-tracel");
  ASSERT_FALSE(unplaced.ok());
  EXPECT_EQ(unplaced.error(), "Failed to determine updater package extract path.");
}

TEST(Updater, EndpointPlaceholders) {
  // Placeholders are replaced in raw and in percent-encoded braces; a URL without placeholders
  // passes through unchanged.
  EXPECT_EQ(
      corlith::fill_endpoint("https://h/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}",
                             "0.1.23", "linux", "x86_64", "app"),
      "https://h/linux/x86_64/0.1.23/app");
  EXPECT_EQ(
      corlith::fill_endpoint("https://h/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D?v={{current_version}}",
                             "0.1.23", "linux", "x86_64", "app"),
      "https://h/linux-x86_64?v=0.1.23");
  EXPECT_EQ(corlith::fill_endpoint("https://releases.orrendal.com/tracel/updater.json", "0.1.23",
                                   "linux", "x86_64", "app"),
            "https://releases.orrendal.com/tracel/updater.json");
}

// The request to a .invalid host succeeds only because http_proxy sends it to the loopback proxy.
// The proxy sees the full absolute URL as its request path.
TEST(HttpClient, ProxyFromTheEnvironment) {
  LoopbackHttp proxy([](const LoopbackRequest&) { return LoopbackReply{200, "via proxy", ""}; });
  setenv("http_proxy", proxy.url("").c_str(), 1);
  // Both no_proxy spellings are cleared, so an exception in the environment cannot send the
  // request direct.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  auto response = corlith::http_get({"http://updates.invalid/tracel/updater.json", {}, {}, {}});
  // Unset right after the call, so later tests in the process see no proxy.
  unsetenv("http_proxy");
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].path, "http://updates.invalid/tracel/updater.json");
}

// Which of the usual variables apply, and which hosts no_proxy takes out of them.
TEST(HttpClient, ProxyVariablesAndExceptions) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> variables;  // "P" stands for the proxy
    bool via_proxy;
  };
  const Case cases[] = {
      {{{"all_proxy", "P"}}, true},
      {{{"ALL_PROXY", "P"}}, true},
      {{{"http_proxy", "P"}, {"no_proxy", "127.0.0.1"}}, false},
      {{{"http_proxy", "P"}, {"no_proxy", "other.example, 127.0.0.1"}}, false},
      {{{"http_proxy", "P"}, {"NO_PROXY", "*"}}, false},
      {{{"http_proxy", "P"}, {"no_proxy", "other.example"}}, true},
      // Upper case HTTP_PROXY is not read: a CGI program gets it from a request header.
      {{{"HTTP_PROXY", "P"}}, false},
      {{{"https_proxy", "P"}}, false},  // an http URL
  };
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                         "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  for (const Case& c : cases) {
    LoopbackHttp proxy([](const LoopbackRequest&) { return LoopbackReply{200, "via proxy", ""}; });
    LoopbackHttp direct([](const LoopbackRequest&) { return LoopbackReply{200, "direct", ""}; });
    // All eight names are cleared before and after each case, so one case's variables never reach
    // the next.
    for (const char* name : names) unsetenv(name);
    for (const auto& [name, value] : c.variables) {
      setenv(name, std::string(value) == "P" ? proxy.url("").c_str() : value, 1);
    }
    // A five-second timeout bounds a case whose request hangs instead of answering.
    auto response = corlith::http_get({direct.url("/x"), {}, std::chrono::seconds(5), {}});
    for (const char* name : names) unsetenv(name);
    std::string where;
    for (const auto& [name, value] : c.variables) where += std::string(name) + "=" + value + " ";
    ASSERT_TRUE(response.ok()) << where << ": " << response.error();
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()),
              c.via_proxy ? "via proxy" : "direct")
        << where;
  }
}

TEST(HttpClient, StatusTexts) {
  // Known codes gain their reason phrase; a code without one, like 599, prints as the bare number.
  EXPECT_EQ(corlith::status_text(404), "404 Not Found");
  EXPECT_EQ(corlith::status_text(503), "503 Service Unavailable");
  EXPECT_EQ(corlith::status_text(599), "599");
}

}  // namespace

#include "src/update_check.hpp"

namespace {

TEST_F(UpdaterTest, WholeCheckOverTheHostUpdater) {
  manifest_reply = {200, manifest("0.1.24", "/tracel/0.1.24/app.tar.gz"), ""};
  std::vector<std::string> lines, toasts;
  corlith::InstallOptions install;
  install.bundle = bundle_;
  // updater_steps wraps the updater in steps that report through the line and toast callbacks.
  // run_update_check_steps runs them and sets staged once the install succeeds.
  auto steps = tracel::updater_steps(
      UpdaterConfig{{server.url("/tracel/updater.json")}, key_.pub_base64(), {}, {}, {}},
      corlith::parse_semver("0.1.23").value(), tracel::accept_update_version, "orrendal-tracel",
      [&](const std::string& l) { lines.push_back(l); },
      [&](const std::string& t) { toasts.push_back(t); }, install);
  // The flag shared by every run of these steps; once set, later runs skip the network.
  std::atomic<bool> staged{false};
  tracel::run_update_check_steps(staged, false, true, steps);
  EXPECT_TRUE(staged);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"[updater] new version 0.1.24 available, downloading",
                                      "[updater] 0.1.24 staged — will activate on next launch"}));
  EXPECT_EQ(toasts,
            (std::vector<std::string>{"Update 0.1.24 installed. Quit & reopen to use it."}));
  EXPECT_EQ(read_file(bundle_ / "bin" / "orrendal-tracel"), "new executable");
  // A later check contacts nobody.
  const auto requests = server.requests().size();
  // This run passes true as its second argument and, with staged already set, only toasts that the
  // update is waiting.
  tracel::run_update_check_steps(staged, true, true, steps);
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_EQ(toasts.back(), "Update already downloaded. Quit & reopen to apply it.");
}

}  // namespace

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// A reply delayed 600 ms against a 100 ms configured timeout must fail with a timeout message.
TEST(HttpClient, ConfiguredTimeoutEndsASilentServer) {
  bypass_proxies();
  LoopbackHttp slow([](const LoopbackRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return LoopbackReply{200, "late", ""};
  });
  auto response = corlith::http_get({slow.url("/x"), {}, std::chrono::milliseconds(100), {}});
  ASSERT_FALSE(response.ok());
  EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
}

// A TLS server with a certificate that no system authority signed must be refused.
TEST(HttpClient, HttpsUsesTheSystemTrust) {
  bypass_proxies();
  TempDir dir;
  ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                quoted(dir / "key.pem") + " -out " + quoted(dir / "cert.pem")),
            0);
  // An ephemeral port: take one from the kernel, then hand it to the server.
  std::string port;
  {
    // The probe server is destroyed at the end of the block, freeing the port it was given for
    // openssl to take.
    LoopbackHttp probe([](const LoopbackRequest&) { return LoopbackReply{}; });
    const std::string url = probe.url("");
    port = url.substr(url.rfind(':') + 1);
  }
  const std::string accept = "127.0.0.1:" + port;
  const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  // -www makes s_server answer any GET with a status page, and -quiet trims its output.
  const char* argv[] = {"openssl", "s_server",  "-quiet", "-www",       "-accept", accept.c_str(),
                        "-key",    key.c_str(), "-cert",  cert.c_str(), nullptr};
  GPid pid = 0;
  // G_SPAWN_DO_NOT_REAP_CHILD keeps the child for the waitpid below instead of letting GLib reap
  // it.
  ASSERT_TRUE(g_spawn_async(
      nullptr, const_cast<char**>(argv), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, &pid, nullptr));
  corlith::Result<corlith::HttpResponse> response = corlith::fail("not tried");
  // Up to 50 tries 100 ms apart. A connection error means the server is not listening yet; any
  // other result ends the loop.
  for (int attempt = 0; attempt < 50; ++attempt) {
    response =
        corlith::http_get({"https://127.0.0.1:" + port + "/", {}, std::chrono::seconds(5), {}});
    // "onnect" matches both "Connect" and "connect" in the client's error text.
    if (response.ok() || response.error().find("onnect") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // server still starting
  }
  // The server is stopped and reaped before any assertion, so a failing assertion cannot leave it
  // running.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  g_spawn_close_pid(pid);
  ASSERT_FALSE(response.ok());
  // The failure must be about the certificate, not just any error.
  EXPECT_NE(response.error().find("certificate"), std::string::npos) << response.error();
}

// Two threads run the whole check at once on the same bundle and the same staged flag. Only one
// download and install may be reported.
TEST_F(UpdaterTest, TwoChecksInstallingTogetherInstallOnce) {
  manifest_reply = {200, manifest("0.1.24", "/tracel/0.1.24/app.tar.gz"), ""};
  std::mutex lock;
  std::vector<std::string> lines, toasts;
  std::atomic<bool> staged{false};
  // Each thread builds its own updater and steps but shares staged, the bundle and the
  // lock-guarded logs.
  auto check = [&] {
    corlith::InstallOptions install;
    install.bundle = bundle_;
    install.elevate = {"/bin/false"};
    auto steps = tracel::updater_steps(
        UpdaterConfig{{server.url("/tracel/updater.json")}, key_.pub_base64(), {}, {}, {}},
        corlith::parse_semver("0.1.23").value(), tracel::accept_update_version, "orrendal-tracel",
        [&](const std::string& l) {
          std::lock_guard hold(lock);
          lines.push_back(l);
        },
        [&](const std::string& t) {
          std::lock_guard hold(lock);
          toasts.push_back(t);
        },
        install);
    tracel::run_update_check_steps(staged, false, true, steps);
  };
  std::thread startup(check), menu(check);
  startup.join();
  menu.join();
  EXPECT_EQ(lines,
            (std::vector<std::string>{"[updater] new version 0.1.24 available, downloading",
                                      "[updater] 0.1.24 staged — will activate on next launch"}));
  EXPECT_EQ(toasts,
            (std::vector<std::string>{"Update 0.1.24 installed. Quit & reopen to use it."}));
  // The bundle holds only the new executable; 493 is 0755 written in decimal.
  EXPECT_EQ(snapshot(bundle_),
            (std::map<std::string, std::string>{
                {"bin", "dir 493"}, {"bin/orrendal-tracel", "file 493 new executable"}}));
  // Neither thread leaves anything beside the bundle.
  EXPECT_EQ(leftovers_beside(bundle_), std::vector<std::string>{});
}

}  // namespace
