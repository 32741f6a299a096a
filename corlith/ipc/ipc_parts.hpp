#pragma once
// Large raw payloads in parts: the page posts the command itself several times at once, each
// request carrying one part of the payload. Every part is admitted as the command it belongs
// to; the first one to arrive opens where the payload goes (the command's own sink, such as a
// temporary file beside the file being written, or else one buffer), every part lands at its
// offset there, and the part that completes the set runs the command. Every part's span
// follows from the payload's size and the part count alone.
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

// Whether the request carries a part at all (its index header).
bool has_part_headers(const Headers& headers);
Result<PartHeaders> read_part_headers(const Headers& headers);

// The parts of one payload in memory, for commands that take their body whole. The buffer is
// made by prepare(), not when the transfer starts: filling a large buffer with zeros takes
// long enough to stall the main loop, so a reader calls it on a worker first.
class PartBuffer : public PartSink {
 public:
  explicit PartBuffer(std::size_t size) : size_(size) {}
  Status prepare() override;
  Status write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override;
  // Every part has landed, so no write is under way.
  Bytes take() { return std::move(bytes_); }

 private:
  std::size_t size_;
  std::once_flag made_;
  Bytes bytes_;
};

// What the window layer does with a channel request's body, decided before it is touched.
struct BodyPlan {
  std::optional<SchemeResponse> refusal;  // the answer; the body is never read
  std::optional<PlacedPart> part;         // read into its place; otherwise into the request
};

class PartStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using OpenSink = std::function<Result<std::shared_ptr<PartSink>>(const CommandRequest&)>;
  static constexpr std::uint32_t kMaxParts = 4096;
  // A payload may be held whole in memory; documents and exports stay far below this.
  static constexpr std::uint64_t kMaxTotal = std::uint64_t{1} << 30;
  static constexpr std::chrono::seconds kLifetime{120};

  explicit PartStore(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

  // Reserves the span of `part` of the admitted command `head`, which the part carries from
  // here on. The first part of a transfer opens its sink with `open`. A part that contradicts
  // its transfer (another command, other headers, count or size), comes a second time, or
  // belongs to a transfer that failed, drops the transfer.
  Result<PlacedPart> place(CommandRequest head, const PartHeaders& part, const OpenSink& open);

  // The bytes of a placed part are read: `filled` of them are in place (anything but the
  // span's length drops the transfer), or a write there failed (`error`, which drops it too
  // and is the answer). Nothing while parts are missing; once all are in, the transfer is
  // removed and the part's own command comes back with the payload: the buffer's bytes, or
  // the command's sink.
  Result<std::optional<CommandRequest>> land(PlacedPart part);

  // Drops every transfer of a web view (its page went away); their late parts are refused.
  void drop_webview(const std::string& webview);

  std::size_t transfers() const;

 private:
  enum class Part : std::uint8_t { free, reserved, landed };
  struct Transfer {
    std::uint32_t count = 0;
    std::uint64_t total = 0;
    std::string signature;  // the command and its headers, which every part repeats
    std::shared_ptr<PartSink> sink;
    std::vector<Part> parts;
    std::uint32_t landed = 0;
    std::chrono::steady_clock::time_point started;
  };
  using Key = std::pair<std::string, std::string>;
  void drop_stale();
  void drop_locked(std::map<Key, Transfer>::iterator it);

  Clock now_;
  mutable std::mutex mutex_;
  std::map<Key, Transfer> transfers_;
  // Ids of transfers that failed, and when, so that their late parts start nothing anew.
  std::map<Key, std::chrono::steady_clock::time_point> failed_;
};

}  // namespace corlith
