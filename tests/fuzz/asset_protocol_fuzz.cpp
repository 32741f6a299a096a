// Request paths come from the page; every one must be answered from the table without fault.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corlith/core/asset_protocol.hpp"

namespace {

// The output is sized to Brotli's worst case, then cut to the length the encoder reports through
// size.
std::string compress(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Both bodies carry nonce placeholders, kPage twice, so the check below shows whether every
// occurrence is replaced; only /index.html has CSP hashes listed.
const std::string kIndex = compress("<style nonce=\"__CORLITH_STYLE_NONCE__\"></style>");
const std::string kPage = compress("a __CORLITH_SCRIPT_NONCE__ b __CORLITH_SCRIPT_NONCE__");
const corlith::EmbeddedAsset kAssets[] = {{"/index.html", kIndex}, {"/a.html", kPage}};
const corlith::CspHash kHashes[] = {{corlith::CspHashKind::script, "'sha256-x'"}};
const corlith::PageCspHashes kPages[] = {{"/index.html", kHashes}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the path, the rest the policy.
  const auto newline = input.find('\n');
  const auto path = input.substr(0, newline);
  // Example: "/a.html\nscript-src 'self'" gives path "/a.html" and that policy; input without a
  // newline is all path, with an empty policy.
  const auto policy =
      newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
  const auto response =
      corlith::serve_app_asset(corlith::EmbeddedAssets{kAssets, {}, kPages}, path, policy);
  // Any path, including ones not in the table, must get status 200, and no placeholder prefix may
  // remain in the body.
  if (response.status != 200 || response.body.find("__CORLITH_") != std::string::npos) std::abort();
  return 0;
}
