// Turns corlith.conf.json into the C++ of build_app_context. Usage:
//   gen_context CONFIG_JSON SOURCE_DIR OUTPUT_CPP
// Every key is checked: an unknown or mistyped one fails the build rather than being lost.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "cpp_literal.hpp"

using Json = nlohmann::ordered_json;

namespace {

std::string literal(const std::string& text) { return cpp_literal(text); }

std::string number(const Json& value, const std::string& key) {
  if (!value.is_number()) throw std::runtime_error(key + " must be a number");
  std::ostringstream out;
  out << value.get<double>();
  return out.str();
}

std::string boolean(const Json& value, const std::string& key) {
  if (!value.is_boolean()) throw std::runtime_error(key + " must be true or false");
  return value.get<bool>() ? "true" : "false";
}

std::string text(const Json& value, const std::string& key) {
  if (!value.is_string()) throw std::runtime_error(key + " must be a string");
  return literal(value.get<std::string>());
}

void window_entry(std::ostream& out, const Json& window) {
  out << "  {\n    corlith::WindowConfig window;\n";
  for (const auto& [key, value] : window.items()) {
    const std::string name = "app.windows[]." + key;
    out << "    ";
    if (key == "label") {
      out << "window.label = " << text(value, name);
    } else if (key == "create") {
      out << "window.create = " << boolean(value, name);
    } else if (key == "url") {
      out << "window.url = unwrap(corlith::parse_url(" << text(value, name) << "))";
    } else if (key == "title") {
      out << "window.title = " << text(value, name);
    } else if (key == "width") {
      out << "window.width = " << number(value, name);
    } else if (key == "height") {
      out << "window.height = " << number(value, name);
    } else if (key == "minWidth") {
      out << "window.min_width = " << number(value, name);
    } else if (key == "minHeight") {
      out << "window.min_height = " << number(value, name);
    } else if (key == "titleBarStyle") {
      std::string style = value.get<std::string>();
      if (style != "Visible" && style != "Transparent" && style != "Overlay") {
        throw std::runtime_error(name + " must be Visible, Transparent or Overlay");
      }
      out << "window.title_bar_style = corlith::TitleBarStyle::" << style;
    } else if (key == "hiddenTitle") {
      out << "window.hidden_title = " << boolean(value, name);
    } else if (key == "trafficLightPosition") {
      out << "window.traffic_light_position = corlith::LogicalPosition{"
          << number(value.at("x"), name + ".x") << ", " << number(value.at("y"), name + ".y")
          << "}";
    } else if (key == "dragDropEnabled") {
      out << "window.drag_drop_enabled = " << boolean(value, name);
    } else {
      throw std::runtime_error("unknown window key " + key);
    }
    out << ";\n";
  }
  out << "    context.config.windows.push_back(std::move(window));\n  }\n";
}

std::string policy_text(const Json& csp) {
  if (csp.is_string()) return csp.get<std::string>();
  std::string joined;
  for (const auto& [directive, sources] : csp.items()) {
    if (!joined.empty()) joined += "; ";
    joined += directive;
    for (const auto& source : sources) {
      joined += ' ';
      joined += source.get<std::string>();
    }
  }
  return joined;
}

void icon_data(std::ostream& out, const std::string& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pixbuf == nullptr) {
    std::string message = error ? error->message : "unknown";
    g_clear_error(&error);
    throw std::runtime_error("cannot read " + path + ": " + message);
  }
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  if (!gdk_pixbuf_get_has_alpha(pixbuf) || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    throw std::runtime_error(path + " must be 8-bit RGBA");
  }
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  out << "constexpr std::uint32_t kIconWidth = " << width << ";\n";
  out << "constexpr std::uint32_t kIconHeight = " << height << ";\n";
  out << "constexpr std::uint8_t kIconRgba[" << width * height * 4 << "] = {";
  int column = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 4; ++x) {
      if (column++ % 16 == 0) out << "\n   ";
      out << " " << static_cast<int>(pixels[y * stride + x]) << ",";
    }
  }
  out << "\n};\n";
  g_object_unref(pixbuf);
}

void check_keys(const Json& object, const std::set<std::string>& known, const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    if (!known.count(key))
      throw std::runtime_error(std::string("unknown key ").append(where).append(key));
  }
}

void generate(const Json& config, const std::string& source_dir, std::ostream& out) {
  check_keys(
      config,
      {"productName", "version", "identifier", "package", "build", "app", "bundle", "plugins"}, "");
  const Json& app = config.at("app");
  check_keys(app, {"windows", "security", "macOSPrivateApi", "withGlobalCorlith"}, "app.");
  const Json& security = app.at("security");
  check_keys(security, {"csp", "devCsp", "freezePrototype", "assetProtocol", "pattern"},
             "app.security.");
  const Json& bundle = config.at("bundle");
  check_keys(bundle, {"active", "targets", "icon"}, "bundle.");
  const Json& package = config.at("package");
  check_keys(package, {"name", "authors", "description"}, "package.");
  const std::string version_text = config.at("version").get<std::string>();
  const std::string icon_path = source_dir + "/" + bundle.at("icon").at(0).get<std::string>();

  out << "// Generated from corlith.conf.json by tools/gen_context.cpp. Do not edit.\n";
  out << "#include <cstdint>\n#include <utility>\n\n#include "
         "\"corlith/access/access_generated.hpp\"\n#include \"corlith/base/fatal.hpp\"\n#include "
         "\"corlith/core/semver.hpp\"\n#include \"corlith/url/url.hpp\"\n#include "
         "\"src/app_context.hpp\"\n\n";
  out << "namespace tracel {\nnamespace {\n\n";
  out << "template <class T>\nT unwrap(corlith::Result<T> result) {\n"
         "  if (!result) corlith::fatal(\"called `Result::unwrap()` on an `Err` value: \" + "
         "result.error());\n"
         "  return std::move(result).value();\n}\n\n";
  icon_data(out, icon_path);
  out << "\n}  // namespace\n\n";
  out << "corlith::AppContext build_app_context(corlith::EmbeddedAssets assets) {\n  "
         "corlith::AppContext context;\n";

  out << "  context.config.product_name = " << text(config.at("productName"), "productName")
      << ";\n";
  out << "  context.config.version = " << literal(version_text) << ";\n";
  out << "  context.config.identifier = " << text(config.at("identifier"), "identifier") << ";\n";

  for (const Json& window : app.at("windows")) window_entry(out, window);

  out << "  context.config.security.csp = " << literal(policy_text(security.at("csp"))) << ";\n";
  if (security.contains("devCsp") && !security.at("devCsp").is_null()) {
    out << "  context.config.security.dev_csp = " << literal(policy_text(security.at("devCsp")))
        << ";\n";
  }
  out << "  context.config.security.freeze_prototype = "
      << boolean(security.value("freezePrototype", Json(false)), "freezePrototype") << ";\n";
  out << "  context.config.security.asset_protocol_enabled = "
      << boolean(security.value("assetProtocol", Json::object()).value("enable", Json(false)),
                 "assetProtocol.enable")
      << ";\n";
  std::string pattern =
      security.value("pattern", Json::object()).value("use", std::string("brownfield"));
  if (pattern != "brownfield" && pattern != "isolation")
    throw std::runtime_error("unknown pattern " + pattern);
  out << "  context.config.security.pattern = corlith::PagePattern::"
      << (pattern == "brownfield" ? "Direct" : "Isolated") << ";\n";
  out << "  context.config.private_api = "
      << boolean(app.value("macOSPrivateApi", Json(false)), "macOSPrivateApi") << ";\n";
  out << "  context.config.with_global_api = "
      << boolean(app.value("withGlobalCorlith", Json(false)), "withGlobalCorlith") << ";\n";

  out << "  context.config.frontend_dist = "
      << text(config.at("build").at("frontendDist"), "frontendDist") << ";\n";
  for (const Json& icon : bundle.at("icon")) {
    out << "  context.config.bundle.icons.push_back(" << text(icon, "bundle.icon[]") << ");\n";
  }
  out << "  context.config.bundle.active = "
      << boolean(bundle.value("active", Json(true)), "bundle.active") << ";\n";
  out << "  context.config.bundle.targets = "
      << text(bundle.value("targets", Json("all")), "bundle.targets") << ";\n";

  for (const auto& [service, settings] : config.at("plugins").items()) {
    out << "  context.config.plugins.emplace(" << literal(service) << ", nlohmann::json::parse("
        << literal(settings.dump()) << "));\n";
  }

  out << "  context.package.name = " << text(config.at("productName"), "productName") << ";\n";
  out << "  context.package.version = unwrap(corlith::parse_semver(" << literal(version_text)
      << "));\n";
  out << "  context.package.authors = " << text(package.at("authors"), "package.authors") << ";\n";
  out << "  context.package.description = "
      << text(package.at("description"), "package.description") << ";\n";
  out << "  context.package.short_name = " << text(package.at("name"), "package.name") << ";\n";

  out << "  context.default_window_icon = corlith::Icon{kIconRgba, sizeof kIconRgba, kIconWidth, "
         "kIconHeight};\n";
  out << "  context.assets = assets;\n";
  out << "  context.access = corlith::generated_access_table();\n";
  out << "  return context;\n}\n\n}  // namespace tracel\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: gen_context CONFIG_JSON SOURCE_DIR OUTPUT_CPP\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error(std::string("cannot open ") + argv[1]);
    Json config = Json::parse(in);
    std::ostringstream code;
    generate(config, argv[2], code);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << code.str();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "gen_context: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
