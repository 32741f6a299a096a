#pragma once
// The configuration record compiled into the program: identity, windows, security,
// bundle and per-service settings. Unset fields hold the host's defaults.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "corlith/access/access_table.hpp"
#include "corlith/core/assets.hpp"
#include "corlith/core/semver.hpp"
#include "corlith/url/url.hpp"

namespace corlith {

enum class TitleBarStyle { Visible, Transparent, Overlay };

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  Url url;  // the page the web view loads first
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;  // none: the system places the window
  bool center = false;
  bool prevent_overflow = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focus = true;  // focused when created
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  std::optional<LogicalPosition> traffic_light_position;
  bool drag_drop_enabled = true;
  bool accept_first_mouse = false;
  bool incognito = false;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  std::optional<bool> devtools;  // none: the host's default
  std::optional<std::string> user_agent, theme, tabbing_identifier, additional_browser_args,
      background_color, parent, proxy_url, data_directory;
};

enum class PagePattern { Direct, Isolated };

struct SecurityConfig {
  std::string csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  PagePattern pattern = PagePattern::Direct;
};

struct BundleConfig {
  bool active = true;
  std::string targets = "all";
  std::vector<std::string> icons;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool private_api = false;
  bool with_global_api = false;
  BundleConfig bundle;
  std::map<std::string, nlohmann::json> plugins;  // service name -> its settings
};

struct PackageInfo {
  std::string name;
  Semver version;  // the running version that offered releases are compared against
  std::string authors;
  std::string description;
  std::string short_name;
};

struct Icon {
  const std::uint8_t* rgba = nullptr;  // width * height * 4 bytes of constant data
  std::size_t size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What build_app_context returns and the application is built from. Read-only after
// start-up.
struct AppContext {
  Config config;
  PackageInfo package;
  Icon default_window_icon;
  EmbeddedAssets assets;  // served at the local address
  AccessTable access;     // the capability, resolved
};

// The settings of one service, or nothing when the configuration has none for it.
const nlohmann::json* plugin_settings(const Config& config, const std::string& service);

}  // namespace corlith
