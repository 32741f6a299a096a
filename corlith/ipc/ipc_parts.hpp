#pragma once
// Parts of large raw payloads: the page posts them in parallel, each part lands in its span of
// one buffer for the whole payload, and the command that follows takes that buffer as its one
// body. Every part's span follows from the payload's size and the part count alone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corlith/base/result.hpp"
#include "corlith/ipc/ipc_request.hpp"

namespace corlith {

// The part headers of a data request: transfer id, index, count and the payload's size.
struct PartHeaders {
  std::string id;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::uint64_t total = 0;
};
Result<PartHeaders> read_part_headers(const Headers& headers, bool with_index);

// The one buffer of a payload in parts. It is made on first use, not when the transfer
// starts: filling a large buffer with zeros takes a quarter of a second here, which must
// not stall the main loop, so a reader calls bytes() on a worker first.
class PartBuffer {
 public:
  explicit PartBuffer(std::size_t size) : size_(size) {}
  Bytes& bytes() {
    std::call_once(made_, [this] { bytes_.resize(size_); });
    return bytes_;
  }

 private:
  std::size_t size_;
  std::once_flag made_;
  Bytes bytes_;
};

// Where one part's bytes go. The buffer stays alive while a read into it is under way, even
// when its transfer is dropped meanwhile.
struct PartPlace {
  std::shared_ptr<PartBuffer> buffer;
  std::size_t offset = 0;
  std::size_t length = 0;
  std::uint8_t* data() const { return buffer->bytes().data() + offset; }
};

// What the window layer does with a channel request's body, decided before it is touched.
struct BodyPlan {
  std::optional<SchemeResponse> refusal;  // the answer; the body is never read
  std::optional<PartPlace> place;         // read into this; otherwise into the request
};

class PartStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::uint32_t kMaxParts = 4096;
  // A payload is held whole in memory; documents and exports stay far below this.
  static constexpr std::uint64_t kMaxTotal = std::uint64_t{1} << 30;
  static constexpr std::chrono::seconds kLifetime{120};

  explicit PartStore(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

  // Reserves the span of `part` in its transfer, which the first part seen sets up. A part
  // that contradicts the transfer, or comes a second time, drops the whole transfer.
  Result<PartPlace> place(const std::string& webview, const PartHeaders& part);

  // `length` bytes of the reserved part are in its place; anything but the span's length
  // drops the transfer.
  Status landed(const std::string& webview, const PartHeaders& part, std::size_t length);

  // Removes the transfer and hands over its buffer; every part 0..count-1 must have landed.
  Result<Bytes> take(const std::string& webview, const std::string& id, std::uint32_t count);

  // Drops every transfer of a web view (its page went away).
  void drop_webview(const std::string& webview);

  std::size_t transfers() const;

 private:
  enum class Part : std::uint8_t { free, reserved, landed };
  struct Transfer {
    std::uint32_t count = 0;
    std::uint64_t total = 0;
    std::shared_ptr<PartBuffer> buffer;
    std::vector<Part> parts;
    std::chrono::steady_clock::time_point started;
  };
  void drop_stale();

  Clock now_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Transfer> transfers_;
};

}  // namespace corlith
