// Argument handling of the dialog and window services, and what the glue takes from a
// scheme request.
#include <gtest/gtest.h>

#include "channel_fixture.hpp"
#include "corlith/ipc/scheme_request.hpp"
#include "corlith/services/dialog_service.hpp"
#include "corlith/services/window_service.hpp"
#include "fake_platform.hpp"

namespace {

using corlith::FileDialogRequest;
using corlith::testing::call_command;
using corlith::testing::error_of;
using corlith::testing::json_request;
using Kind = FileDialogRequest::Kind;

// Parses a full option set for an open dialog and checks that each field arrives as given; a
// filter whose extension list is empty is kept, not dropped.
TEST(DialogOptions, ParsedFromThePayload) {
  auto full = corlith::file_dialog_request(
      nlohmann::json::parse(R"({"options":{"defaultPath":"diagram.png","multiple":true,
        "directory":false,"title":"Pick","filters":[{"name":"PNG","extensions":["png","PNG"]},
        {"name":"File","extensions":[]}]}})"),
      Kind::open);
  // ASSERT rather than EXPECT because the lines below dereference the result; the parse error text
  // is printed if it fails.
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->default_path, "diagram.png");
  EXPECT_EQ(full->title, "Pick");
  EXPECT_TRUE(full->multiple);
  ASSERT_EQ(full->filters.size(), 2u);
  // Extensions keep their case and order, so "png" and "PNG" both stay: no case folding and no
  // deduplication.
  EXPECT_EQ(full->filters[0].extensions, (std::vector<std::string>{"png", "PNG"}));
  EXPECT_TRUE(full->filters[1].extensions.empty());

  // Absent options and nulls give the defaults; save ignores the open-only fields.
  for (const char* args : {"{}", R"({"options":null})", R"({"options":{"defaultPath":null}})"}) {
    // These payloads use Kind::save, so they also show that save parsing accepts a missing or null
    // defaultPath.
    auto plain = corlith::file_dialog_request(nlohmann::json::parse(args), Kind::save);
    ASSERT_TRUE(plain.ok()) << args;
    EXPECT_FALSE(plain->default_path.has_value());
    EXPECT_TRUE(plain->filters.empty());
  }
  // The page asks for multiple selection and a directory, but a save request comes back with both
  // flags false.
  auto save = corlith::file_dialog_request(
      nlohmann::json::parse(R"({"options":{"multiple":true,"directory":true}})"), Kind::save);
  ASSERT_TRUE(save.ok());
  EXPECT_FALSE(save->multiple);
  EXPECT_FALSE(save->directory);
}

// The page names a save's file, never its folder.
TEST(DialogOptions, ASaveKeepsOnlyTheFileNameOfItsDefaultPath) {
  // Each row pairs the defaultPath the page sends with the name the save request keeps; nullopt
  // means no name is proposed.
  struct Row {
    const char* given;
    std::optional<std::string> proposed;
  };
  // Only the last path component survives, so absolute paths, parent steps and subfolders are cut
  // away. A trailing slash, "..", a final "." or an empty string leave no name. The backslash row
  // shows that a backslash is not treated as a separator.
  const Row rows[] = {
      {"diagram.png", "diagram.png"},
      {"/home/u/.config/autostart/x.desktop", "x.desktop"},
      {"../../etc/passwd", "passwd"},
      {"Documents/sub/notes.txt", "notes.txt"},
      {"back\\slash.txt", "back\\slash.txt"},  // a file name character here
      {"/home/u/", std::nullopt},
      {"..", std::nullopt},
      {"sub/.", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    // Built from a json initializer rather than parsed text, so each row's string goes in without
    // JSON escaping.
    const nlohmann::json args = {{"options", {{"defaultPath", row.given}}}};
    auto save = corlith::file_dialog_request(args, Kind::save);
    ASSERT_TRUE(save.ok()) << row.given;
    // Comparing the optionals checks both presence and value; the given text is printed on
    // failure.
    EXPECT_EQ(save->default_path, row.proposed) << row.given;
  }
  // An open panel still starts where the path says.
  auto open = corlith::file_dialog_request(
      nlohmann::json::parse(R"({"options":{"defaultPath":"/home/u/Documents/a.txt"}})"),
      Kind::open);
  ASSERT_TRUE(open.ok());
  // For Kind::open the whole absolute path is kept, unlike the save rows above.
  EXPECT_EQ(open->default_path, "/home/u/Documents/a.txt");
}

// Each payload has exactly one wrong piece: options that is not an object, a wrongly typed
// defaultPath or multiple, filters that is not an array, a filter without name or extensions, or a
// non-string extension. Each must be refused rather than replaced by a default.
TEST(DialogOptions, MalformedOptionsAreRefused) {
  const char* cases[] = {
      R"({"options":"x"})",
      R"({"options":{"defaultPath":3}})",
      R"({"options":{"multiple":"yes"}})",
      R"({"options":{"filters":{}}})",
      R"({"options":{"filters":[{"extensions":["png"]}]}})",
      R"({"options":{"filters":[{"name":"PNG"}]}})",
      R"({"options":{"filters":[{"name":"PNG","extensions":[1]}]}})",
  };
  for (const char* args : cases) {
    EXPECT_FALSE(corlith::file_dialog_request(nlohmann::json::parse(args), Kind::open).ok())
        << args;
  }
}

// file_dialog_result shapes the picked paths by the request. No paths gives JSON null for every
// kind, a single-choice open or save gives one string, and a multiple request gives an array.
TEST(DialogResult, NullOnCancelOnePathOrAList) {
  // A default-constructed request behaves as a single-path open here: one picked path comes back
  // as a plain string.
  FileDialogRequest open;
  FileDialogRequest many;
  many.multiple = true;
  FileDialogRequest save;
  save.kind = Kind::save;
  const std::vector<std::string> none;
  const std::vector<std::string> two = {"/a", "/b"};
  EXPECT_TRUE(corlith::file_dialog_result(open, none).is_null());
  EXPECT_TRUE(corlith::file_dialog_result(many, none).is_null());
  EXPECT_TRUE(corlith::file_dialog_result(save, none).is_null());
  EXPECT_EQ(corlith::file_dialog_result(open, {"/a"}), "/a");
  EXPECT_EQ(corlith::file_dialog_result(save, {"/a"}), "/a");
  EXPECT_EQ(corlith::file_dialog_result(many, two), nlohmann::json(two));
  // One path under a multiple request still comes back as a one-element array, so the page can
  // always treat that answer as a list.
  EXPECT_EQ(corlith::file_dialog_result(many, {"/a"}), nlohmann::json::array({"/a"}));
}

// show_file answers synchronously with two paths. The scope holds two allowed patterns once the
// call returns, one per picked path.
TEST(DialogService, PickedPathsJoinTheScopeBeforeTheAnswer) {
  auto scope = std::make_shared<corlith::FsRuntimeScope>();
  corlith::DialogSeams seams;
  std::string shown_for;
  // Stands in for the platform dialog: it records the window label it was shown for and calls done
  // at once.
  seams.show_file = [&](const std::string& window, FileDialogRequest,
                        std::function<void(std::vector<std::string>)> done) {
    shown_for = window;
    done({"/tmp/one.png", "/tmp/two.png"});
  };
  // The message seam always answers false, and confirm passes that through as its result.
  seams.show_message = [](const std::string&, corlith::MessageDialogRequest,
                          std::function<void(bool)> done) { done(false); };
  seams.scope = scope;
  auto service = corlith::make_dialog_service(seams);
  auto request =
      json_request("plugin:dialog|open", nlohmann::json::parse(R"({"options":{"multiple":true}})"));
  request.window_label = "main";
  auto reply = call_command(service, "open", request);
  EXPECT_EQ(shown_for, "main");
  EXPECT_EQ(std::get<nlohmann::json>(reply.value),
            nlohmann::json({"/tmp/one.png", "/tmp/two.png"}));
  EXPECT_EQ(scope->patterns().allowed.size(), 2u);

  auto confirm = call_command(service, "confirm",
                              json_request("plugin:dialog|confirm", {{"message", "Sure?"}}));
  EXPECT_EQ(std::get<nlohmann::json>(confirm.value), false);
  // A non-string message is refused; only that some error text exists is checked.
  EXPECT_FALSE(
      error_of(call_command(service, "message", json_request("k", {{"message", 1}}))).empty());
}

// Window commands find their target through the lookup lambda. The target is the request's
// window_label by default, or the label argument when one is given.
TEST(WindowService, ArgumentsAndTargets) {
  auto record = std::make_shared<test::Record>();
  auto main = std::make_shared<test::FakeWindow>("main", record);
  auto other = std::make_shared<test::FakeWindow>("other", record);
  // Unknown labels get nullptr, which the service reports as "window not found: " followed by the
  // label.
  auto service =
      corlith::make_window_service([&](std::string_view label) -> std::shared_ptr<corlith::Window> {
        if (label == "main") return main;
        if (label == "other") return other;
        return nullptr;
      });
  // Wraps json_request so each call names the command and the calling window, which is "main"
  // unless given.
  auto call = [&](const std::string& name, nlohmann::json args, std::string window = "main") {
    auto request = json_request("plugin:window|" + name, std::move(args));
    request.window_label = std::move(window);
    return call_command(service, name, std::move(request));
  };
  EXPECT_FALSE(call("set_title", {{"value", "T"}}).failed());
  EXPECT_EQ(main->title_now(), "T");
  EXPECT_EQ(error_of(call("set_title", nlohmann::json::object())), "missing required key value");
  EXPECT_EQ(error_of(call("set_title", {{"value", 5}})),
            "invalid type for key value: expected a string");
  // The label argument "other" sends toggle_maximize away from the calling window, and main stays
  // unmaximized.
  EXPECT_FALSE(call("toggle_maximize", {{"label", "other"}}).failed());
  EXPECT_TRUE(other->is_maximized_now());
  EXPECT_FALSE(main->is_maximized_now());
  EXPECT_EQ(error_of(call("minimize", {{"label", "gone"}})), "window not found: gone");
  // An empty window label with no label argument looks up "" and fails with an empty label in the
  // text.
  EXPECT_EQ(error_of(call("close", nlohmann::json::object(), "")), "window not found: ");
  // Arguments given as a JSON array instead of an object make the call fail.
  EXPECT_TRUE(call("close", nlohmann::json::array()).failed());
}

// make_scheme_request copies the method, headers and body. It takes the path from the URL without
// query or fragment and keeps its percent escapes, reads origin from the origin header, and takes
// both labels from ViewLabels.
TEST(SchemeRequestGlue, PathOriginAndLabels) {
  corlith::Headers headers = {{"Content-Type", "application/json"},
                              {"origin", "https://tracel.orrendal.com"}};
  auto request =
      corlith::make_scheme_request("POST", "ipc://localhost/plugin%3Afs%7Cread_file?x=1#f", headers,
                                   {1, 2}, corlith::ViewLabels{"main", "main"});
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/plugin%3Afs%7Cread_file");
  EXPECT_EQ(request.origin, "https://tracel.orrendal.com");
  EXPECT_EQ(request.webview_label, "main");
  EXPECT_EQ(request.window_label, "main");
  EXPECT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.body, (corlith::Bytes{1, 2}));

  // With an empty method, a URL without a path, no headers and no labels, the request falls back
  // to GET, "/" and empty strings.
  auto unknown = corlith::make_scheme_request("", "ipc://localhost", {}, {}, std::nullopt);
  EXPECT_EQ(unknown.method, "GET");
  EXPECT_EQ(unknown.path, "/");
  EXPECT_EQ(unknown.origin, "");
  EXPECT_EQ(unknown.webview_label, "");
  EXPECT_EQ(unknown.window_label, "");
}

}  // namespace
