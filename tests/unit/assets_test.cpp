/*
 * Checks the embedded asset table and the app-asset protocol built on it. The generated table's
 * splash page must match the page file on disk, and the table must carry the digest of its inline
 * script. Lookups fall back to /index.html. Nonces are fresh per response and written over the
 * placeholders. Content-Security-Policy headers gain those nonces and the stored digests.
 * Hand-built `Table`s compress content with Brotli, or store raw bytes, and pass views to
 * `serve_app_asset`, `get_embedded_asset` and `embedded_csp_hashes`. Helpers parse served bodies
 * and headers back into nonces and directive maps, so expectations come from the configured policy
 * text.
 */
#include "corlith/core/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corlith/core/asset_protocol.hpp"
#include "generated/embedded_assets.hpp"

namespace {

using corlith::AssetResponse;
using corlith::CspHash;
using corlith::CspHashKind;

// Reads the whole file in binary mode. A file that cannot be opened only records a test failure
// and yields an empty string, so later comparisons fail instead of the test crashing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The path is built by joining string literals with the source-directory macro. This is the page
// that the generated table is expected to embed byte for byte once its nonce is put back.
std::string splash_file() { return read_file(TRACEL_SOURCE_DIR "/dist/index.html"); }

// The configured policy with the release hosts, as the application context builds it.
std::string app_policy() { return read_file(TRACEL_SOURCE_DIR "/tests/fixtures/app_policy.txt"); }

// Returns the value of the first header whose name matches exactly, case included. It returns an
// empty string when there is none, so a missing header compares equal to "".
std::string header(const AssetResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

// Directive name -> its sources as they stand in the policy text.
std::map<std::string, std::string> directives(const std::string& policy) {
  // Splits on ';', skips leading spaces, takes the name up to the next space and the rest after
  // that space as its sources. For example, "default-src 'self'; img-src *" gives {"default-src":
  // "'self'", "img-src": "*"}. A directive with no sources maps to "", and a repeated name keeps
  // its last value.
  std::map<std::string, std::string> out;
  std::stringstream in(policy);
  for (std::string part; std::getline(in, part, ';');) {
    const auto first = part.find_first_not_of(' ');
    const auto blank = part.find(' ', first);
    out[part.substr(first, blank - first)] =
        blank == std::string::npos ? "" : part.substr(blank + 1);
  }
  return out;
}

// The value of the first nonce attribute in the page.
std::string page_nonce(const std::string& body) {
  // Only the first `nonce="` is looked at, and the value runs up to the next double quote. A page
  // without the marker gives an empty string, which the tests assert against.
  const std::string marker = "nonce=\"";
  const auto at = body.find(marker);
  if (at == std::string::npos) return {};
  const auto start = at + marker.size();
  return body.substr(start, body.find('"', start) - start);
}

// Builds a CSP hash source: the SHA-256 digest in standard padded Base64, wrapped as 'sha256-…'.
// sodium_init returns 1 when libsodium is already initialised, so calling it on every use still
// passes the >= 0 check.
std::string sha256_source(const std::string& text) {
  EXPECT_GE(sodium_init(), 0);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // A 32-byte digest takes 44 Base64 characters. The encoded-length macro also counts the
  // terminating NUL that sodium_bin2base64 writes.
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

std::string brotli(const std::string& data) {
  // The buffer starts at Brotli's worst-case output size. BrotliEncoderCompress then writes the
  // real compressed length back through `size`, and the resize trims to it.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                    BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A hand-made table; keeps the compressed bytes alive for the views in it.
struct Table {
  // A deque never moves its existing elements on push_back, so the string views in `assets` stay
  // valid as entries are added. A vector could reallocate and leave them dangling.
  std::deque<std::string> storage;
  // Each entry pairs a path with its stored, compressed bytes, both viewed in `storage`.
  std::vector<corlith::EmbeddedAsset> assets;
  std::vector<CspHash> global;
  // Tests fill this list and then place it in `pages` under a page path; `view` passes only
  // `pages`, not this list.
  std::vector<CspHash> page_hashes;
  std::vector<corlith::PageCspHashes> pages;

  void add(const std::string& path, const std::string& content) {
    add_stored(path, brotli(content));
  }
  // Stores the bytes exactly as given, without compressing them, so tests can plant undecodable
  // data. The key's reference is taken before the second push_back, which a deque keeps valid.
  void add_stored(const std::string& path, const std::string& stored) {
    storage.push_back(path);
    const std::string& key = storage.back();
    storage.push_back(stored);
    assets.push_back({key, storage.back()});
  }
  // Global hashes and per-page hashes are passed as separate lists; lookups and policy extension
  // read them from this view.
  corlith::EmbeddedAssets view() const { return {assets, global, pages}; }
};

// Every path, including unknown, relative and empty ones, must serve the splash page. Putting the
// placeholder back over the served nonce must reproduce the file exactly, which shows that nothing
// else in the page is rewritten.
TEST(SplashPage, EveryPathServesThePageWithOnlyItsNonceFilledIn) {
  const auto assets = tracel::generated_embedded_assets();
  const std::string file = splash_file();
  for (const char* path :
       {"/", "/index.html", "", "index.html", "/nope", "/a/b", "/index", "a/b/"}) {
    SCOPED_TRACE(path);
    const auto response = corlith::serve_app_asset(assets, path, app_policy());
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.mime_type, "text/html");
    std::string body = response.body;
    const std::string nonce = page_nonce(body);
    ASSERT_FALSE(nonce.empty());
    // Only the first occurrence of the nonce is replaced, so any further copy of it would make the
    // comparison with the file fail.
    body.replace(body.find(nonce), nonce.size(), corlith::STYLE_NONCE_PLACEHOLDER);
    EXPECT_EQ(body, file);
  }
}

// Two responses for the same path must differ in nonce. Each header must carry its own nonce, and
// the second header must not contain the first response's nonce anywhere.
TEST(SplashPage, NoncesAreFreshPerResponseAndMatchTheHeader) {
  const auto assets = tracel::generated_embedded_assets();
  const auto first = corlith::serve_app_asset(assets, "/", app_policy());
  const auto second = corlith::serve_app_asset(assets, "/", app_policy());
  const std::string n1 = page_nonce(first.body);
  const std::string n2 = page_nonce(second.body);
  EXPECT_NE(n1, n2);
  EXPECT_EQ(n1.size(), 24u);  // 16 random bytes in Base64
  // No placeholder beginning with "__CORLITH_" may survive into a served body.
  EXPECT_EQ(first.body.find("__CORLITH_"), std::string::npos);
  EXPECT_NE(header(first, "Content-Security-Policy").find("'nonce-" + n1 + "'"), std::string::npos);
  EXPECT_NE(header(second, "Content-Security-Policy").find("'nonce-" + n2 + "'"),
            std::string::npos);
  EXPECT_EQ(header(second, "Content-Security-Policy").find(n1), std::string::npos);
}

TEST(SplashPage, TableHoldsThePageAndTheDigestOfItsScriptText) {
  const auto assets = tracel::generated_embedded_assets();
  const std::string file = splash_file();
  // The script text lies between the first "<script>" and "</script>". The 8 used below is the
  // length of "<script>", so the digest covers exactly the element's content.
  const auto open = file.find("<script>");
  const auto close = file.find("</script>");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  const std::string script = file.substr(open + 8, close - open - 8);
  ASSERT_NE(script.find("location.replace(REMOTE_URL)"), std::string::npos);

  const auto hashes = corlith::embedded_csp_hashes(assets, "/index.html");
  // The page has exactly one stored digest and it is a script hash; no style hash and no global
  // hash are generated for it.
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, CspHashKind::script);
  EXPECT_EQ(hashes[0].source, sha256_source(script));
  // 53 characters: 8 for "'sha256-", 44 for the Base64 digest and 1 for the closing quote.
  EXPECT_EQ(hashes[0].source.size(), 53u);
  EXPECT_TRUE(assets.global_hashes.empty());
  EXPECT_TRUE(corlith::embedded_csp_hashes(assets, "/other.html").empty());

  // Direct lookups match only exact stored paths. A path without its leading slash, or an unknown
  // path, gives nullopt, unlike the fallback in `serve_app_asset`.
  EXPECT_EQ(corlith::list_embedded_assets(assets), std::vector<std::string_view>{"/index.html"});
  EXPECT_EQ(corlith::get_embedded_asset(assets, "/index.html"), file);
  EXPECT_EQ(corlith::get_embedded_asset(assets, "index.html"), std::nullopt);
  EXPECT_EQ(corlith::get_embedded_asset(assets, "/nope"), std::nullopt);
  // Only runs the setup call on the generated table; its effect is not checked here.
  corlith::setup_embedded_assets(assets);
}

TEST(SplashPage, PolicyGetsTheNonceOnStylesAndTheDigestOnScripts) {
  const auto assets = tracel::generated_embedded_assets();
  const auto response = corlith::serve_app_asset(assets, "/", app_policy());
  const std::string csp = header(response, "Content-Security-Policy");
  const std::string nonce = page_nonce(response.body);
  const std::string hash{corlith::embedded_csp_hashes(assets, "/index.html").at(0).source};

  // The expected map is the configured policy with only two changes: style-src gains the
  // response's nonce and script-src gains the page's script digest. Every other directive must
  // come through unchanged.
  auto expected = directives(app_policy());
  expected["style-src"] += " 'nonce-" + nonce + "'";
  expected["script-src"] += " " + hash;
  EXPECT_EQ(directives(csp), expected);
  // Order and separators of the configured text stay; form-action still ends it.
  EXPECT_TRUE(
      csp.starts_with("default-src 'self'; script-src 'self' 'unsafe-inline' " + hash + "; "));
  EXPECT_TRUE(csp.ends_with("; form-action 'self' https://orrendal.com https://*.orrendal.com"));
}

// Traces the lookup order. "/a" has no exact entry, so "/a.html" answers. "/b" has no "/b.html",
// so "/b/index.html" answers. "/c" exists exactly and wins over "/c.html"; having no extension, it
// is served as application/octet-stream. "/b/" and unknown paths fall back to the root page. None
// of these bodies has a placeholder or a hash, so the policy must pass through verbatim.
TEST(AssetProtocol, LooksUpExactThenHtmlThenIndexThenFallsBack) {
  Table table;
  table.add("/index.html", "root");
  table.add("/a.html", "a page");
  table.add("/b/index.html", "b index");
  table.add("/c", "c exact");
  table.add("/c.html", "c page");
  table.add("/style.css", "p{}");
  struct Case {
    const char* path;
    const char* body;
    const char* mime;
  };
  for (const auto& c : std::vector<Case>{
           {"/a", "a page", "text/html"},
           {"a", "a page", "text/html"},
           {"/a.html", "a page", "text/html"},
           {"/b", "b index", "text/html"},
           {"b", "b index", "text/html"},
           {"/c", "c exact", "application/octet-stream"},
           {"/style.css", "p{}", "text/css"},
           {"/", "root", "text/html"},
           {"", "root", "text/html"},
           {"/zzz", "root", "text/html"},
           {"/b/", "root", "text/html"},
       }) {
    SCOPED_TRACE(c.path);
    const auto response = corlith::serve_app_asset(table.view(), c.path, "default-src 'self'");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.mime_type, c.mime);
    EXPECT_EQ(header(response, "Content-Security-Policy"), "default-src 'self'");
  }
}

// The style and script placeholders get different nonces. Style hashes go only to style-src. In
// script-src the nonce comes first, then the global hashes, then the page's own hashes, as the
// expected header spells out.
TEST(AssetProtocol, BothPlaceholdersAndStyleHashesExtendTheirOwnDirectives) {
  Table table;
  table.add("/index.html",
            "<style nonce=\"__CORLITH_STYLE_NONCE__\"></style>"
            "<script nonce=\"__CORLITH_SCRIPT_NONCE__\"></script>"
            "<script nonce=\"__CORLITH_SCRIPT_NONCE__\"></script>");
  table.global = {{CspHashKind::script, "'sha256-global'"}};
  table.page_hashes = {{CspHashKind::style, "'sha256-style'"},
                       {CspHashKind::script, "'sha256-page'"}};
  table.pages = {{"/index.html", table.page_hashes}};
  const auto response =
      corlith::serve_app_asset(table.view(), "/", "script-src 'self'; style-src 'self'");

  const std::string body = response.body;
  const auto style_nonce = page_nonce(body);
  // The script nonce is read from the first `<script` onward, skipping the style element's nonce
  // that comes before it.
  const auto script_nonce = page_nonce(body.substr(body.find("<script")));
  EXPECT_NE(style_nonce, script_nonce);
  EXPECT_EQ(body.find("__CORLITH_"), std::string::npos);
  // One nonce per kind and response: both script elements carry the same one.
  EXPECT_EQ(page_nonce(body.substr(body.rfind("<script"))), script_nonce);
  EXPECT_EQ(header(response, "Content-Security-Policy"),
            "script-src 'self' 'nonce-" + script_nonce + "' 'sha256-global' 'sha256-page'; " +
                "style-src 'self' 'nonce-" + style_nonce + "' 'sha256-style'");
}

// With an empty policy no header at all is sent, yet the placeholders are still replaced in the
// body.
TEST(AssetProtocol, EmptyPolicySendsNoHeader) {
  const auto response = corlith::serve_app_asset(tracel::generated_embedded_assets(), "/", "");
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.headers.empty());
  EXPECT_EQ(response.body.find("__CORLITH_"), std::string::npos);
}

// Three unusable forms are tried: bytes that are not Brotli, a stream cut in half, and a complete
// stream followed by extra bytes. Each must give nullopt from lookup and a 404 from the protocol
// rather than a 200 with an empty or partial page.
TEST(AssetProtocol, UnusableIndexGivesNotFoundInsteadOfAnEmptyPage) {
  const std::string good = brotli("<p>hi</p>");
  for (const std::string& stored :
       {std::string("not brotli at all"), good.substr(0, good.size() / 2), good + "trailing"}) {
    Table table;
    table.add_stored("/index.html", stored);
    EXPECT_EQ(corlith::get_embedded_asset(table.view(), "/index.html"), std::nullopt);
    const auto response = corlith::serve_app_asset(table.view(), "/", "default-src 'self'");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "asset not found");
  }
  // An empty table with an unknown path is a 404 too, even with an empty policy.
  EXPECT_EQ(corlith::serve_app_asset(Table{}.view(), "/x", "").status, 404);
}

// When the directive is missing, it is appended with default-src's sources copied ahead of the new
// ones, so adding a source keeps what default-src allowed. Without default-src only the new
// sources are used. Empty segments and stray spaces are dropped, and separators become "; ". Of
// two directives with the same name, only the first is extended.
TEST(AssetProtocol, ExtendingAMissingDirectiveKeepsWhatDefaultSrcAllowed) {
  struct Case {
    const char* policy;
    const char* expected;
  };
  for (const auto& c : std::vector<Case>{
           {"default-src 'self' https:; img-src *",
            "default-src 'self' https:; img-src *; script-src 'self' https: 'x'"},
           {"img-src *", "img-src *; script-src 'x'"},
           {"script-src 'self';  ", "script-src 'self' 'x'"},
           {" default-src 'none' ;script-src a", "default-src 'none'; script-src a 'x'"},
           {"script-src a; script-src b", "script-src a 'x'; script-src b"},
       }) {
    EXPECT_EQ(corlith::extend_csp_directive(c.policy, "script-src", {"'x'"}), c.expected)
        << c.policy;
  }
}

}  // namespace
