#include "corlith/ipc/ipc_parts.hpp"

#include <algorithm>
#include <charconv>

namespace corlith {
namespace {

template <typename Number>
std::optional<Number> read_number(const std::string* text) {
  if (!text || text->empty()) return std::nullopt;
  Number value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

bool valid_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return true;
}

// Parts are equal in size but the last, which may be shorter: the page cuts them so.
std::uint64_t part_size(std::uint64_t total, std::uint32_t count) {
  return (total + count - 1) / count;
}

}  // namespace

Result<PartHeaders> read_part_headers(const Headers& headers, bool with_index) {
  PartHeaders out;
  const std::string* id = find_header(headers, kTransferHeader);
  if (!id || !valid_id(*id)) return fail("invalid channel data transfer id");
  out.id = *id;
  auto count = read_number<std::uint32_t>(find_header(headers, kPartsHeader));
  if (!count || *count == 0 || *count > PartStore::kMaxParts) {
    return fail("invalid channel data part count");
  }
  out.count = *count;
  if (!with_index) return out;
  auto index = read_number<std::uint32_t>(find_header(headers, kPartHeader));
  if (!index || *index >= out.count) return fail("invalid channel data part index");
  out.index = *index;
  // Every part holds at least one byte.
  auto total = read_number<std::uint64_t>(find_header(headers, kTotalHeader));
  if (!total || *total > PartStore::kMaxTotal ||
      part_size(*total, out.count) * (out.count - 1) >= *total) {
    return fail("invalid channel data size");
  }
  out.total = *total;
  return out;
}

void PartStore::drop_stale() {
  const auto now = now_();
  std::erase_if(transfers_,
                [&](const auto& entry) { return now - entry.second.started > kLifetime; });
}

Result<PartPlace> PartStore::place(const std::string& webview, const PartHeaders& part) {
  std::lock_guard lock(mutex_);
  drop_stale();
  auto key = std::make_pair(webview, part.id);
  auto it = transfers_.find(key);
  if (it == transfers_.end()) {
    Transfer fresh{part.count, part.total,
                   std::make_shared<PartBuffer>(static_cast<std::size_t>(part.total)),
                   std::vector<Part>(part.count, Part::free), now_()};
    it = transfers_.emplace(key, std::move(fresh)).first;
  }
  Transfer& transfer = it->second;
  if (transfer.count != part.count || transfer.total != part.total || part.index >= part.count ||
      transfer.parts[part.index] != Part::free) {
    transfers_.erase(it);
    return fail("inconsistent channel data part");
  }
  transfer.parts[part.index] = Part::reserved;
  const std::uint64_t size = part_size(part.total, part.count);
  const std::uint64_t offset = size * part.index;
  return PartPlace{transfer.buffer, static_cast<std::size_t>(offset),
                   static_cast<std::size_t>(std::min(size, part.total - offset))};
}

Status PartStore::landed(const std::string& webview, const PartHeaders& part, std::size_t length) {
  std::lock_guard lock(mutex_);
  auto it = transfers_.find(std::make_pair(webview, part.id));
  if (it == transfers_.end()) return fail("missing channel data part");
  Transfer& transfer = it->second;
  const std::uint64_t size = part_size(transfer.total, transfer.count);
  const std::uint64_t expected = std::min(size, transfer.total - size * part.index);
  if (transfer.count != part.count || transfer.total != part.total ||
      transfer.parts[part.index] != Part::reserved || length != expected) {
    transfers_.erase(it);
    return fail("inconsistent channel data part");
  }
  transfer.parts[part.index] = Part::landed;
  return {};
}

Result<Bytes> PartStore::take(const std::string& webview, const std::string& id,
                              std::uint32_t count) {
  std::unique_lock lock(mutex_);
  drop_stale();
  auto node = transfers_.extract(std::make_pair(webview, id));
  lock.unlock();
  if (node.empty() || node.mapped().count != count ||
      !std::ranges::all_of(node.mapped().parts, [](Part p) { return p == Part::landed; })) {
    return fail("missing channel data part");
  }
  // Every part has landed, so no read into the buffer is under way.
  return std::move(node.mapped().buffer->bytes());
}

void PartStore::drop_webview(const std::string& webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(transfers_, [&](const auto& entry) { return entry.first.first == webview; });
}

std::size_t PartStore::transfers() const {
  std::lock_guard lock(mutex_);
  return transfers_.size();
}

}  // namespace corlith
