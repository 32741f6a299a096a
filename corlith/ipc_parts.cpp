/*
 * Collects the parts of a payload sent in several requests, keyed by web view and transfer id, and
 * joins them for the command that follows. put stores each part and drops the whole transfer when
 * its count disagrees or its index repeats. take removes the transfer and joins the parts in index
 * order, but only when every part is present. Each public method holds the mutex, and put and take
 * first discard transfers older than kLifetime.
 */
#include "corlith/ipc_parts.hpp"

#include <charconv>

namespace corlith {
namespace {

std::optional<std::uint32_t> read_number(const std::string* text) {
  if (!text || text->empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be a plain decimal number: "12x", "+1", " 1" and values above 4294967295
  // are refused.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

bool valid_id(const std::string& id) {
  // Ids are 1 to 64 ASCII letters or digits.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<PartHeaders> read_part_headers(const Headers& headers, bool with_index) {
  PartHeaders out;
  const std::string* id = find_header(headers, kTransferHeader);
  if (!id || !valid_id(*id)) return fail("invalid channel data transfer id");
  out.id = *id;
  auto count = read_number(find_header(headers, kPartsHeader));
  if (!count || *count == 0 || *count > PartStore::kMaxParts) {
    return fail("invalid channel data part count");
  }
  out.count = *count;
  if (with_index) {
    auto index = read_number(find_header(headers, kPartHeader));
    if (!index || *index >= out.count) return fail("invalid channel data part index");
    out.index = *index;
  }
  return out;
}

// Callers hold mutex_. A transfer 121 s old goes; one exactly 120 s old stays.
void PartStore::drop_stale() {
  const auto now = now_();
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if (now - it->second.started > kLifetime) {
      it = transfers_.erase(it);
    } else {
      ++it;
    }
  }
}

Status PartStore::put(const std::string& webview, const std::string& id, std::uint32_t index,
                      std::uint32_t count, Bytes bytes) {
  std::lock_guard lock(mutex_);
  drop_stale();
  auto key = std::make_pair(webview, id);
  auto it = transfers_.find(key);
  if (it == transfers_.end()) {
    it = transfers_.emplace(key, Transfer{count, {}, now_()}).first;
  }
  Transfer& transfer = it->second;
  // A new transfer was just created with this count, so its first part can fail only on its index;
  // any later contradiction erases every stored part.
  if (transfer.count != count || index >= count || transfer.parts.count(index)) {
    transfers_.erase(it);
    return fail("inconsistent channel data part");
  }
  transfer.parts.emplace(index, std::move(bytes));
  return {};
}

Result<Bytes> PartStore::take(const std::string& webview, const std::string& id,
                              std::uint32_t count) {
  std::unique_lock lock(mutex_);
  drop_stale();
  auto node = transfers_.extract(std::make_pair(webview, id));
  // Extraction has already removed the transfer, so joining runs unlocked and a failed take
  // discards the partial set too.
  lock.unlock();
  if (node.empty() || node.mapped().count != count || node.mapped().parts.size() != count) {
    return fail("missing channel data part");
  }
  std::size_t total = 0;
  for (const auto& [index, part] : node.mapped().parts) total += part.size();
  Bytes joined;
  joined.reserve(total);
  // std::map keeps the parts in index order, and all indices 0..count-1 are present.
  for (auto& [index, part] : node.mapped().parts) {
    joined.insert(joined.end(), part.begin(), part.end());
    Bytes().swap(part);
  }
  return joined;
}

void PartStore::drop_webview(const std::string& webview) {
  std::lock_guard lock(mutex_);
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if (it->first.first == webview) {
      it = transfers_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t PartStore::transfers() const {
  std::lock_guard lock(mutex_);
  return transfers_.size();
}

}  // namespace corlith
