#pragma once
// Parts of large raw payloads: the page posts them in parallel, and the command that follows
// takes them, joined in order, as its one body.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "corlith/ipc_request.hpp"
#include "corlith/result.hpp"

namespace corlith {

class PartStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::uint32_t kMaxParts = 4096;
  static constexpr std::chrono::seconds kLifetime{120};

  explicit PartStore(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

  // Keeps one part of transfer `id` from web view `webview`. A part that contradicts the
  // transfer's earlier parts drops the whole transfer.
  Status put(const std::string& webview, const std::string& id, std::uint32_t index,
             std::uint32_t count, Bytes bytes);

  // Removes the transfer and joins its parts; every part 0..count-1 must be there.
  Result<Bytes> take(const std::string& webview, const std::string& id, std::uint32_t count);

  // Drops every transfer of a web view (its page went away).
  void drop_webview(const std::string& webview);

  std::size_t transfers() const;

 private:
  struct Transfer {
    std::uint32_t count = 0;
    std::map<std::uint32_t, Bytes> parts;
    std::chrono::steady_clock::time_point started;
  };
  void drop_stale();

  Clock now_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Transfer> transfers_;
};

// The part headers of a data request: transfer id, index and count.
struct PartHeaders {
  std::string id;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
};
Result<PartHeaders> read_part_headers(const Headers& headers, bool with_index);

}  // namespace corlith
