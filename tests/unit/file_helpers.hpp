#pragma once
// Test helpers for files in real temporary folders.
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

namespace corlith::testing {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.insert(e.path().filename().string());
  }
  return out;
}

// A path as the page puts it in a header: percent-encoded as a URI component.
inline std::string encode(const std::string& path) {
  gchar* e = g_uri_escape_string(path.c_str(), nullptr, FALSE);
  std::string out = e;
  g_free(e);
  return out;
}

}  // namespace corlith::testing
