// The page channel's request handling in the window layer, driven from a page in a real web
// view: bodies, payloads in parts, refusals, who is asking, and what a new page drops.
#include <gtest/gtest.h>

#include <string>

#include "tests/gtk/web_view_fixture.hpp"

namespace corlith::testing {
namespace {

// Page helpers: `post` sends a raw request with the given key and headers and answers
// "STATUS TEXT"; `pattern` makes n bytes that differ from part to part.
std::string prelude(const std::string& key = kTestKey) {
  // Returns JavaScript to put before a row's script; run wraps the joined text in an async
  // function, so these const helpers are local to each call and can be declared again on every
  // run.
  return "const KEY = '" + key + "';" + R"(
    const post = async (cmd, headers, body) => {
      try {
        const r = await fetch('ipc://localhost/' + encodeURIComponent(cmd), { method: 'POST',
          headers: { 'corlith-invoke-key': KEY, ...headers }, body });
        return r.status + ' ' + await r.text();
      } catch (e) { return 'rejected ' + e; }
    };
    const part = (id, index, count, total, bytes) => post('plugin:test|echo', {
      'content-type': 'application/octet-stream', 'corlith-transfer': id,
      'corlith-part': '' + index, 'corlith-parts': '' + count, 'corlith-total': '' + total }, bytes);
    const pattern = (n) => new Uint8Array(n).map((_, i) => (i * 131 + (i >> 12)) & 0xff);
    const invoke = (cmd, payload) => window.__CORLITH_INTERNALS__.invoke(cmd, payload)
      .then((v) => v, (e) => 'refused: ' + e);
  )";
}

// Gives the same bytes as the page's pattern(n): byte i is (i*131 + (i>>12)) & 0xff, so byte 1 is
// 131 and byte 4096 is (536576 + 1) & 0xff = 1; the i>>12 term shifts every 4 KiB block, so a part
// put in the wrong place would not compare equal.
std::string pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + (i >> 12)) & 0xff);
  return out;
}

// Each test starts on a freshly loaded "/" page, which also drops any parts in flight, and the
// records of earlier tests are cleared after that load.
class ChannelRequests : public WebViewFixture {
 protected:
  void SetUp() override {
    load(page_url("/"));
    asked().clear();
    echoed().clear();
  }
};

TEST_F(ChannelRequests, TableOfRequestsFromAPage) {
  // 5 << 20 is 5242880 bytes; it is spliced into the script as a decimal literal and also expected
  // back, because echo answers a raw body with its byte count.
  const std::string five_mib = std::to_string(5 << 20);
  struct Row {
    const char* name;
    std::string script;
    std::string answer;                      // the script's value, as JSON
    std::optional<std::string> echoed = {};  // what the command got, when it ran
  };
  // With a total of 10 in two parts, the accepted parts carry 5 bytes each; a 6-byte part 0
  // overruns, and a second part that claims a total of 12 contradicts the 10 already accepted.
  const Row rows[] = {
      {"no body", "return await invoke('plugin:test|echo');", "{}", "{}"},
      {"JSON", "return await invoke('plugin:test|echo', { a: [1, 'x\\u00e9'], b: null });",
       R"({"a":[1,"xé"],"b":null})", R"({"a":[1,"xé"],"b":null})"},
      {"a 5 MiB payload in parts",
       "return await invoke('plugin:test|echo', pattern(" + five_mib + "));", five_mib,
       pattern(5 << 20)},
      // Read in slices by the host's script: never a Blob body.
      {"a 5 MiB Blob in parts",
       "return await invoke('plugin:test|echo', new Blob([pattern(" + five_mib + ")]));", five_mib,
       pattern(5 << 20)},
      {"a part that overruns its span", "return await part('over', 0, 2, 10, new Uint8Array(6));",
       R"("400 inconsistent channel data part")"},
      {"a contradicting total",
       "return [await part('clash', 0, 2, 10, new Uint8Array(5)),"
       "        await part('clash', 1, 2, 12, new Uint8Array(6))];",
       R"(["202 null","400 inconsistent channel data part"])"},
      {"a wrong key",
       "return await post('plugin:test|echo', { 'corlith-invoke-key': KEY.replace(/./, 'x') },"
       "  '{}');",
       R"("403 invalid invoke key")"},
      {"another method",
       "const r = await fetch('ipc://localhost/plugin%3Atest%7Cecho', { method: 'PUT',"
       "  headers: { 'corlith-invoke-key': KEY }, body: '{}' });"
       "return r.status + ' ' + await r.text();",
       R"("400 method not allowed: PUT")"},
      // The engine's body getter crashes on a Blob; only a request with the key, which the
      // host's script alone holds and sends no Blob with, ever reaches it.
      {"a Blob body without the key",
       "return await post('plugin:test|echo', { 'corlith-invoke-key': '' }, new Blob(['x']));",
       R"("403 invalid invoke key")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for every row, so each row counts only its own echoes.
    echoed().clear();
    EXPECT_EQ(run(prelude() + row.script), row.answer);
    if (row.echoed) {
      // A payload sent in parts must reach the command exactly once, whole.
      ASSERT_EQ(echoed().size(), 1u);
      // The sizes are compared first, and EXPECT_TRUE is used on ==, so a mismatch reports lengths
      // instead of printing 5 MiB strings.
      EXPECT_EQ(echoed()[0].size(), row.echoed->size());
      EXPECT_TRUE(echoed()[0] == *row.echoed);
    } else {
      EXPECT_TRUE(echoed().empty());
    }
    // No transfer may be left half assembled after any row, the refused ones included.
    EXPECT_EQ(channel().parts().transfers(), 0u);
    // Every row leaves the channel answering.
    EXPECT_EQ(run(prelude() + "return await invoke('plugin:test|echo', 1);"), "1");
  }
}

// Admission receives the command key, the labels "main" of the fixture's window and view, and the
// top page's URL as its origin.
TEST_F(ChannelRequests, AdmissionSeesTheAskingViewAndTopFrameOrigin) {
  EXPECT_EQ(run(prelude() + "return await invoke('plugin:test|echo', 2);"), "2");
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_EQ(asked()[0].key, "plugin:test|echo");
  EXPECT_EQ(asked()[0].window, "main");
  EXPECT_EQ(asked()[0].webview, "main");
  EXPECT_EQ(asked()[0].origin, page_url("/"));
}

TEST_F(ChannelRequests, TheSplashPageUnderItsPolicyReachesTheChannel) {
  load("corlith://localhost/");
  EXPECT_EQ(run(prelude() + "return await invoke('plugin:test|echo', 4);"), "4");
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_EQ(asked()[0].origin, "local");
}

TEST_F(ChannelRequests, ACrossOriginIframeIsJudgedByItsOwnOrigin) {
  const std::string frame = other_origin_url("/frame");
  const std::string answer = run(prelude() + R"(
    const frame = document.createElement('iframe');
    frame.src = ')" + frame + R"(';
    await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });
    const answered = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data)));
    frame.contentWindow.postMessage(KEY, '*');
    return await answered;)");
  // run JSON-stringifies the answer string, hence the escaped quotes around the echoed body.
  EXPECT_EQ(answer, R"("200 {\"from\":\"frame\"}")");
  ASSERT_EQ(asked().size(), 1u);
  // The recorded origin is the frame's own origin, the server's root on localhost, while the
  // webview label stays "main" because the frame lives in the main view.
  EXPECT_EQ(asked()[0].origin, other_origin_url("/"));
  EXPECT_EQ(asked()[0].webview, "main");
}

// Part 0 of 2 is held with a 202 until the load below triggers page_changed, which makes the
// channel forget the view's transfers.
TEST_F(ChannelRequests, ANewPageDropsThePartsInFlight) {
  EXPECT_EQ(run(prelude() + "return await part('left', 0, 2, 10, new Uint8Array(5));"),
            R"("202 null")");
  EXPECT_EQ(channel().parts().transfers(), 1u);
  load(page_url("/next"));
  EXPECT_EQ(channel().parts().transfers(), 0u);
  // The rest of the payload completes nothing.
  EXPECT_EQ(run(prelude() + "return await part('left', 1, 2, 10, new Uint8Array(5));"),
            R"("400 inconsistent channel data part")");
  EXPECT_TRUE(echoed().empty());
}

// A second web view on the fixture's web context gets the internals script injected the same way,
// but sits in a window the platform did not create, so it carries no labels.
TEST_F(ChannelRequests, AViewTheHostDoesNotKnowIsAdmittedAsNobody) {
  auto* manager = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(internals_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager holds its own reference to the script, as the view does to the manager released
  // below.
  webkit_user_script_unref(script);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* stranger = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(),
                                                "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(stranger));
  gtk_widget_show_all(window);
  load(page_url("/stranger"), stranger);

  const std::string answer =
      run("return await window.__CORLITH_INTERNALS__.invoke('plugin:test|echo', 3)"
          "  .then((v) => 'ran', (e) => 'refused: ' + e);",
          stranger);
  // The window is destroyed before the assertions, so a failing ASSERT_EQ cannot return and leave
  // it open.
  gtk_widget_destroy(window);
  EXPECT_EQ(answer, R"("refused: Command plugin:test|echo not allowed by ACL")");
  // Admission is still asked, with empty window and view labels, and it refuses, so the command
  // never runs.
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_EQ(asked()[0].window, "");
  EXPECT_EQ(asked()[0].webview, "");
  EXPECT_TRUE(echoed().empty());
}

}  // namespace
}  // namespace corlith::testing
