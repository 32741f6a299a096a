/*
 * UTF-8 is checked or repaired one sequence at a time: valid_sequence classifies the lead byte and
 * narrows the range of the first continuation byte, and both public functions walk the text with
 * it, one replacing each invalid subpart and the other stopping at the first.
 */
#include "corlith/base/utf8.hpp"

namespace corlith {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at i, or 0 with `consumed` set to the bytes that make
// up the maximal invalid subpart (always at least one).
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  // Bare continuation bytes, C0, C1 and F5 to FF fall to the last branch and count as one invalid
  // byte each.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // These bounds on the first continuation byte reject overlong forms (after E0 and F0),
    // surrogates (after ED) and code points above U+10FFFF (after F4).
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  std::size_t j = 1;
  for (; j <= need; ++j) {
    if (i + j >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i + j]);
    if (b < lower || b > upper) break;
    lower = 0x80;
    upper = 0xBF;
  }
  if (j == need + 1) return need + 1;
  // consumed counts the lead byte and the good continuations before the break: E2 82 at the end of
  // the text gives 2 and one replacement, while E0 80 gives 1, so 80 is then judged alone and gets
  // its own replacement.
  consumed = j;
  return 0;
}

}  // namespace

std::string utf8_replace_invalid(std::string_view bytes) {
  // Input that is all ASCII is copied unchanged without walking it sequence by sequence.
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t n = valid_sequence(bytes, i, consumed);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += consumed;
    }
  }
  return out;
}

bool utf8_is_valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t n = valid_sequence(bytes, i, consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace corlith
