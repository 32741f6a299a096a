/*
 * Makes the per-launch invoke key from 16 bytes of getrandom output, written as Z85 text.
 */
#include "corlith/ipc/invoke_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace corlith {
namespace {

constexpr std::string_view kZ85 =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Each 4-byte group is read big-endian into one 32-bit value, so 16 bytes give four groups and
  // 20 characters.
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::uint32_t value = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                          (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    char group[5];
    // Digits fill from the last slot back, so the most significant base-85 digit comes first; five
    // digits suffice because 85^5 exceeds 2^32.
    for (int i = 4; i >= 0; --i) {
      group[i] = kZ85[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Result<std::string> make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted; the loop retries on EINTR and
  // resumes where the last read stopped.
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("failed to generate the invoke key: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return z85_encode(bytes);
}

}  // namespace corlith
