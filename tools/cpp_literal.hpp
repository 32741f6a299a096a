#pragma once
// A C++ string literal of any bytes, for the build-time generators. Octal escapes are
// always three digits, so a following digit can never join them.
#include <cstdio>
#include <string>
#include <string_view>

inline std::string cpp_literal(std::string_view bytes, bool wrap_lines = false) {
  std::string out = "\"";
  std::size_t line_start = 0;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u >= 0x20 && u < 0x7f) {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", u);
      out += escaped;
    }
    // Long texts (page scripts) stay readable in the generated file.
    if (wrap_lines && (out.size() - line_start >= 88 || c == '\n')) {
      out += "\"\n    \"";
      line_start = out.size();
    }
  }
  return out + "\"";
}
