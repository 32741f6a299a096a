/*
 * Looks up, lists and decompresses the brotli-stored entries of an embedded asset table, and
 * gathers the CSP hash sources that apply to a page. Every lookup is a linear scan over the
 * table's spans, so the first entry with a matching path wins. Decompression runs afresh on each
 * lookup and builds a new string every time.
 */
#include "corlith/core/assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace corlith {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Streams through a fixed 16 KiB buffer, so output of any size is appended chunk by chunk. A
// stream that finishes with input left over is rejected, like one that errors or stops early.
std::optional<std::string> decompress(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  size_t available_in = compressed.size();
  char buffer[16384];
  for (;;) {
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    size_t available_out = sizeof buffer;
    const auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    out.append(buffer, sizeof buffer - available_out);
    if (status == BROTLI_DECODER_RESULT_SUCCESS)
      return available_in == 0 ? std::optional(out) : std::nullopt;
    if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or input that ends before the stream does
  }
}

}  // namespace

std::optional<std::string> get_embedded_asset(const EmbeddedAssets& assets, std::string_view path) {
  for (const auto& asset : assets.assets) {
    if (asset.path == path) return decompress(asset.brotli);
  }
  return std::nullopt;
}

std::vector<std::string_view> list_embedded_assets(const EmbeddedAssets& assets) {
  std::vector<std::string_view> paths;
  for (const auto& asset : assets.assets) paths.push_back(asset.path);
  return paths;
}

std::vector<CspHash> embedded_csp_hashes(const EmbeddedAssets& assets, std::string_view page) {
  std::vector<CspHash> hashes(assets.global_hashes.begin(), assets.global_hashes.end());
  for (const auto& entry : assets.page_hashes) {
    // A page named by several entries gets the hashes of each, in table order.
    if (entry.path == page) hashes.insert(hashes.end(), entry.hashes.begin(), entry.hashes.end());
  }
  return hashes;
}

void setup_embedded_assets(const EmbeddedAssets&) {}

}  // namespace corlith
