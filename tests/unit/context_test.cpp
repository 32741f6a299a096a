/*
 * Checks the application context built from the embedded assets: identity fields, the single
 * window, the security policy, plugin settings, package data and the default window icon. All
 * tests read one shared context object, built lazily by the helper below, so no test may change
 * it. The plugin test also reads a key file from the test data folder. It checks that the
 * updater's Base64 key decodes to exactly that file's text.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "generated/embedded_assets.hpp"
#include "src/app_context.hpp"
#include "tests/unit/testdata_path.hpp"

namespace {

// Builds the context on first call. C++ runs a function-local static's initializer once, even with
// threads, so every later call returns the same object and the assets are parsed only once for all
// tests.
const corlith::AppContext& context() {
  static const corlith::AppContext built =
      tracel::build_app_context(tracel::generated_embedded_assets());
  return built;
}

TEST(AppContext, Identity) {
  EXPECT_EQ(context().config.product_name, "Orrendal Tracel");
  EXPECT_EQ(context().config.version, "0.1.23");
  EXPECT_EQ(context().config.identifier, "com.orrendal.tracel");
  EXPECT_EQ(context().config.frontend_dist, "../dist");
  EXPECT_EQ(
      context().config.bundle.icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
}

// The first group checks values the window config sets itself. The group after the existing
// comment checks defaults it leaves unset, so a change to any host default shows up here.
TEST(AppContext, OneMainWindowThatTheHostDoesNotCreate) {
  ASSERT_EQ(context().config.windows.size(), 1u);
  const corlith::WindowConfig& main = context().config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_FALSE(main.create);
  EXPECT_EQ(main.url.href(), "https://tracel.orrendal.com/");
  EXPECT_EQ(main.title, "Orrendal Tracel");
  EXPECT_EQ(main.width, 1440);
  EXPECT_EQ(main.height, 900);
  EXPECT_EQ(main.min_width, 960);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_EQ(main.title_bar_style, corlith::TitleBarStyle::Overlay);
  EXPECT_TRUE(main.hidden_title);
  ASSERT_TRUE(main.traffic_light_position.has_value());
  EXPECT_EQ(main.traffic_light_position->x, 14);
  EXPECT_EQ(main.traffic_light_position->y, 23);
  EXPECT_FALSE(main.drag_drop_enabled);
  // Host defaults that this window relies on.
  EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
  EXPECT_TRUE(main.focus && main.visible && main.decorations && main.shadow);
  EXPECT_FALSE(main.center || main.fullscreen || main.maximized || main.transparent);
  EXPECT_FALSE(main.x.has_value() || main.max_width.has_value());
  EXPECT_FALSE(main.additional_browser_args.has_value() || main.user_agent.has_value());
  EXPECT_FALSE(main.javascript_disabled);
}

// The policy is compared as one exact string, so reordering directives or changing spaces fails
// the test even when the meaning stays the same.
TEST(AppContext, SecurityPolicyText) {
  EXPECT_EQ(context().config.security.csp,
            "default-src 'self'; "
            "script-src 'self' 'unsafe-inline'; "
            "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
            "img-src 'self' data: blob: https:; "
            "font-src 'self' data: https://fonts.gstatic.com; "
            "connect-src 'self' ipc: https://ipc.localhost https://orrendal.com "
            "https://*.orrendal.com wss://*.orrendal.com https://*.s3.eu-west-1.amazonaws.com "
            "https://*.s3.amazonaws.com; "
            "frame-src 'self' https:; "
            "worker-src 'self' blob:; "
            "media-src 'self' blob: data:; "
            "object-src 'none'; "
            "base-uri 'self'; "
            "form-action 'self' https://orrendal.com https://*.orrendal.com");
  // No separate development policy is set, and the remaining flags are all expected off.
  EXPECT_FALSE(context().config.security.dev_csp.has_value());
  EXPECT_FALSE(context().config.security.freeze_prototype);
  EXPECT_FALSE(context().config.security.asset_protocol_enabled);
  EXPECT_EQ(context().config.security.pattern, corlith::PagePattern::Direct);
  EXPECT_FALSE(context().config.with_global_api);
}

// The first two entries are checked by position, so the test relies on the container's iteration
// order putting deep-link before updater. Names that are absent make plugin_settings return
// nullptr.
TEST(AppContext, PluginSettingsHoldOnlyDeepLinkAndUpdater) {
  const auto& plugins = context().config.plugins;
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins.begin()->first, "deep-link");
  EXPECT_EQ(std::next(plugins.begin())->first, "updater");
  for (const char* other : {"single-instance", "os", "fs", "dialog", "opener"}) {
    EXPECT_EQ(corlith::plugin_settings(context().config, other), nullptr) << other;
  }
  const nlohmann::json& deep_link = *corlith::plugin_settings(context().config, "deep-link");
  EXPECT_EQ(deep_link, nlohmann::json::parse(R"({"desktop":{"schemes":["orrendal-tracel"]}})"));
  const nlohmann::json& updater = *corlith::plugin_settings(context().config, "updater");
  EXPECT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater.at("endpoints"),
            nlohmann::json::array({"https://releases.orrendal.com/tracel/updater.json"}));
  const std::string key = updater.at("pubkey").get<std::string>();
  // Base64 turns every 4 characters into 3 bytes, so 152 characters decode to at most 114 bytes of
  // key file text.
  EXPECT_EQ(key.size(), 152u);
  // The Base64 of the release key file's text.
  gsize length = 0;
  // g_base64_decode allocates the result and reports its length. The buffer is released with
  // g_free at the end of the test.
  guchar* decoded = g_base64_decode(key.c_str(), &length);
  std::ifstream key_file(testdata_path("release.pub"), std::ios::binary);
  const std::string key_text{std::istreambuf_iterator<char>(key_file), {}};
  // rfind with position 0 matches only at the start, so this returns 0 only when the file begins
  // with the header line. Otherwise it returns npos.
  EXPECT_EQ(key_text.rfind("untrusted comment: minisign public key 14B86F32343EDF52\n", 0), 0u);
  // The decoded buffer is built from its explicit length, because it is not guaranteed to end with
  // a NUL.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), length), key_text);
  g_free(decoded);
}

TEST(AppContext, PackageInformation) {
  const corlith::PackageInfo& package = context().package;
  EXPECT_EQ(package.name, "Orrendal Tracel");
  EXPECT_EQ(package.authors, "Orrendal");
  EXPECT_EQ(package.description, "Orrendal Tracel desktop shell");
  EXPECT_EQ(package.short_name, "orrendal-tracel");
  EXPECT_EQ(corlith::to_string(package.version), "0.1.23");
  EXPECT_TRUE(package.version.pre.empty() && package.version.build.empty());
  // value() throws if parsing fails, and the test framework reports that as a failure of this
  // test.
  auto version = [](const char* text) { return corlith::parse_semver(text).value(); };
  EXPECT_EQ(package.version, version("0.1.23"));
  EXPECT_LT(package.version, version("0.1.24"));
  EXPECT_LT(package.version, version("0.2.0"));
  EXPECT_FALSE(package.version < version("0.1.23"));
  EXPECT_GT(package.version, version("0.1.9"));  // numeric, not text order
  // A pre-release sorts below the release with the same numbers, so 0.1.23 is greater than
  // 0.1.23-rc.1.
  EXPECT_GT(package.version, version("0.1.23-rc.1"));
}

TEST(AppContext, DefaultWindowIconIs32SquareRgba) {
  const corlith::Icon& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 RGBA bytes = 4096 bytes.
  EXPECT_EQ(icon.size, 4096u);
  ASSERT_NE(icon.rgba, nullptr);
  // The corners of the rounded tile are transparent, its centre is opaque.
  EXPECT_EQ(icon.rgba[3], 0);
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

}  // namespace
