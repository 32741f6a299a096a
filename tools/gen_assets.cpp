// Build-time generator of the embedded asset table.
//
//   gen_assets OUT_DIR [--asset KEY=FILE]...
//
// Writes OUT_DIR/embedded_assets.{hpp,cpp}: the brotli-compressed assets with the CSP hashes
// of every inline script of each HTML asset. Files whose content is unchanged are left alone,
// so nothing downstream rebuilds for nothing.
#include <brotli/encode.h>
#include <sodium.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cpp_literal.hpp"

namespace {

struct Named {
  std::string name;
  std::string file;
};

struct Asset {
  std::string key;
  std::string compressed;
  std::vector<std::string> script_hashes;
};

[[noreturn]] void die(const std::string& message) {
  std::cerr << "gen_assets: " << message << "\n";
  std::exit(1);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_if_changed(const std::filesystem::path& path, const std::string& content) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  if (std::filesystem::exists(path) && read_file(path.string()) == content) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) die("cannot write " + path.string());
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Position just past the opening tag that starts at `at` (quoted values may hold ">").
size_t end_of_tag(std::string_view html, size_t at) {
  char quote = 0;
  for (size_t i = at; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  die("unterminated tag in HTML asset");
}

bool has_src_attribute(std::string_view tag) {
  const std::string text = lower(tag);
  for (size_t at = text.find("src"); at != std::string::npos; at = text.find("src", at + 1)) {
    const bool starts = std::isspace(static_cast<unsigned char>(text[at - 1])) != 0;
    const auto after = text.find_first_not_of(" \t\r\n", at + 3);
    if (starts && after != std::string::npos &&
        (text[after] == '=' || text[after] == '>' || text[after] == '/')) {
      return true;
    }
  }
  return false;
}

// The exact text of every inline script element: from the character after the opening tag
// to the one before the closing tag.
std::vector<std::string> inline_scripts(std::string_view html) {
  const std::string folded = lower(html);
  std::vector<std::string> scripts;
  for (size_t at = folded.find("<script"); at != std::string::npos;
       at = folded.find("<script", at + 1)) {
    const char next = at + 7 < folded.size() ? folded[at + 7] : '\0';
    if (next != '>' && std::isspace(static_cast<unsigned char>(next)) == 0) continue;
    const size_t body = end_of_tag(html, at);
    const size_t close = folded.find("</script", body);
    if (close == std::string::npos) die("script element without a closing tag");
    if (!has_src_attribute(html.substr(at, body - at))) {
      scripts.emplace_back(html.substr(body, close - body));
    }
    at = close;
  }
  return scripts;
}

std::string sha256_source(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, variant)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, variant);
  return "'sha256-" + std::string(base64) + "'";
}

std::string brotli(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  size_t size = out.size();
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                            data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data())) == BROTLI_FALSE) {
    die("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string literal(std::string_view bytes) { return cpp_literal(bytes, true); }

std::string view_of(std::string_view bytes) {
  return "std::string_view(" + literal(bytes) + ", " + std::to_string(bytes.size()) + ")";
}

std::optional<Named> split_named(std::string_view arg) {
  const auto eq = arg.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == arg.size()) return std::nullopt;
  return Named{std::string(arg.substr(0, eq)), std::string(arg.substr(eq + 1))};
}

const char* const kHeaderNote = "// Generated by tools/gen_assets at build time; do not edit.\n";

std::string assets_header() {
  return std::string("#pragma once\n") + kHeaderNote +
         "#include \"corlith/core/assets.hpp\"\n\n"
         "namespace tracel {\n\n"
         "// The program's embedded asset table, for the application context.\n"
         "corlith::EmbeddedAssets generated_embedded_assets();\n\n"
         "}  // namespace tracel\n";
}

std::string assets_source(const std::vector<Asset>& assets) {
  std::string out = std::string(kHeaderNote) + "#include \"generated/embedded_assets.hpp\"\n\n" +
                    "#include <string_view>\n\nnamespace tracel {\n\nnamespace {\n\n";
  std::string table = "constexpr corlith::EmbeddedAsset kAssets[] = {\n";
  std::string pages = "constexpr corlith::PageCspHashes kPageHashes[] = {\n";
  bool any_page = false;
  for (size_t i = 0; i < assets.size(); ++i) {
    const auto& a = assets[i];
    const std::string n = std::to_string(i);
    out += "constexpr std::string_view kAsset" + n + " =\n    " + view_of(a.compressed) + ";\n\n";
    table += "    {" + literal(a.key) + ", kAsset" + n + "},\n";
    if (a.script_hashes.empty()) continue;
    out += "constexpr corlith::CspHash kHashes" + n + "[] = {\n";
    for (const auto& h : a.script_hashes) {
      out += "    {corlith::CspHashKind::script, " + literal(h) + "},\n";
    }
    out += "};\n\n";
    pages += "    {" + literal(a.key) + ", kHashes" + n + "},\n";
    any_page = true;
  }
  out += table + "};\n\n";
  if (any_page) out += pages + "};\n\n";
  out += "}  // namespace\n\ncorlith::EmbeddedAssets generated_embedded_assets() {\n";
  out += std::string("  return corlith::EmbeddedAssets{kAssets, {}, ") +
         (any_page ? "kPageHashes" : "{}") + "};\n}\n\n}  // namespace tracel\n";
  return out;
}

bool is_html(std::string_view key) {
  const std::string k = lower(key);
  return k.ends_with(".html") || k.ends_with(".htm");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: gen_assets OUT_DIR [--asset KEY=FILE]...");
  if (sodium_init() < 0) die("libsodium failed to initialise");
  const std::filesystem::path out_dir = argv[1];
  std::vector<Asset> assets;
  for (int i = 2; i < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) die("missing value after " + std::string(flag));
    auto named = split_named(argv[i + 1]);
    if (!named) die("expected NAME=FILE after " + std::string(flag));
    if (flag == "--asset") {
      if (named->name.front() != '/') die("asset key must begin with \"/\": " + named->name);
      const std::string bytes = read_file(named->file);
      Asset asset{named->name, brotli(bytes), {}};
      if (is_html(named->name)) {
        for (const auto& script : inline_scripts(bytes))
          asset.script_hashes.push_back(sha256_source(script));
      }
      assets.push_back(std::move(asset));
    } else {
      die("unknown option " + std::string(flag));
    }
  }
  if (assets.empty()) die("no asset given");
  write_if_changed(out_dir / "embedded_assets.hpp", assets_header());
  write_if_changed(out_dir / "embedded_assets.cpp", assets_source(assets));
  return 0;
}
