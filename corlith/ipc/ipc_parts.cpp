/*
 * Parses the part headers of a payload sent in parts and tracks each transfer in a PartStore,
 * keyed by web-view label and transfer id, under one mutex. place() opens a transfer's sink on its
 * first part, checks each part against the transfer's signature, count and size, and reserves its
 * span. land() marks the span landed and, on the last part, returns the command with the payload.
 * Any contradiction drops the transfer and records its key in failed_, so its later parts are
 * refused until the record ages past kLifetime.
 */
#include "corlith/ipc/ipc_parts.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

namespace corlith {
namespace {

template <typename Number>
std::optional<Number> read_number(const std::string* text) {
  // A missing header arrives as a null pointer and gives no number.
  if (!text || text->empty()) return std::nullopt;
  Number value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars must consume the whole text, so "12x", "+3", " 3" and a value too large for the
  // type are all refused.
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

// Parts are equal in size but the last, which may be shorter: the page cuts them so.
std::uint64_t part_size(std::uint64_t total, std::uint32_t count) {
  // Ceiling division: total 10 in 3 parts gives a part size of 4, spans 4, 4 and 2.
  return (total + count - 1) / count;
}

std::uint64_t span_length(std::uint64_t total, std::uint32_t count, std::uint32_t index) {
  const std::uint64_t size = part_size(total, count);
  // The last span is what remains after the full ones: index 2 of that example gets 10 - 8 = 2.
  return std::min(size, total - size * index);
}

// What every part of one transfer must repeat: the command, who sends it, and its headers but
// the part's index, whatever their order or the letter case of their names.
std::string signature_of(const CommandRequest& head) {
  // Names are lowercased and the lines sorted, so the same headers in another order or case give
  // the same signature; the part index is left out because it differs per part.
  std::vector<std::string> lines;
  for (const auto& [name, value] : head.headers) {
    gchar* lower = g_ascii_strdown(name.c_str(), static_cast<gssize>(name.size()));
    std::string line = lower;
    g_free(lower);
    if (line == kPartHeader) continue;
    line += '\0';
    line += value;
    lines.push_back(std::move(line));
  }
  std::ranges::sort(lines);
  std::string out = head.key + '\0' + head.window_label + '\0' + head.webview_label + '\0' +
                    (head.origin.url ? head.origin.url->href() : std::string()) + '\0' +
                    (head.origin.local ? "local" : "remote");
  for (const auto& line : lines) out += '\n' + line;
  return out;
}

const char* const kInconsistent = "inconsistent channel data part";

}  // namespace

bool has_part_headers(const Headers& headers) {
  return find_header(headers, kPartHeader) != nullptr;
}

Result<PartHeaders> read_part_headers(const Headers& headers) {
  PartHeaders out;
  const std::string* id = find_header(headers, kTransferHeader);
  if (!id || !valid_id(*id)) return fail("invalid channel data transfer id");
  out.id = *id;
  auto count = read_number<std::uint32_t>(find_header(headers, kPartsHeader));
  // A count must be between 1 and kMaxParts.
  if (!count || *count == 0 || *count > PartStore::kMaxParts) {
    return fail("invalid channel data part count");
  }
  out.count = *count;
  auto index = read_number<std::uint32_t>(find_header(headers, kPartHeader));
  if (!index || *index >= out.count) return fail("invalid channel data part index");
  out.index = *index;
  // Every part holds at least one byte.
  auto total = read_number<std::uint64_t>(find_header(headers, kTotalHeader));
  // Rejects sizes that would leave the last part empty: total 5 in 4 parts has size 2, and 2 * 3 =
  // 6 >= 5 fails; total 0 always fails.
  if (!total || *total > PartStore::kMaxTotal ||
      part_size(*total, out.count) * (out.count - 1) >= *total) {
    return fail("invalid channel data size");
  }
  out.total = *total;
  return out;
}

Status PartBuffer::prepare() {
  try {
    // call_once allocates once even if several readers prepare at the same moment; if resize
    // throws, the flag stays unset and a later call tries again.
    std::call_once(made_, [this] { bytes_.resize(size_); });
  } catch (const std::bad_alloc&) {
    return fail("not enough memory for the channel data");
  }
  return {};
}

Status PartBuffer::write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  // write_at prepares the buffer itself, so a writer that skipped prepare still works, allocating
  // on its own thread.
  if (auto made = prepare(); !made) return made;
  // The bounds check subtracts instead of adding, so offset + size cannot overflow.
  if (offset > bytes_.size() || size > bytes_.size() - offset) return fail(kInconsistent);
  std::memcpy(bytes_.data() + offset, data, size);
  return {};
}

void PartStore::drop_locked(std::map<Key, Transfer>::iterator it) {
  // The failure time is recorded before erasing, so drop_stale forgets the key only after
  // kLifetime.
  failed_.insert_or_assign(it->first, now_());
  it->second.sink->discard();
  transfers_.erase(it);
}

void PartStore::drop_stale() {
  const auto now = now_();
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    // The next iterator is taken first because drop_locked erases the current entry.
    auto next = std::next(it);
    if (now - it->second.started > kLifetime) drop_locked(it);
    it = next;
  }
  // Failure records older than kLifetime are forgotten, after which the same id may start a new
  // transfer.
  std::erase_if(failed_, [&](const auto& entry) { return now - entry.second > kLifetime; });
}

Result<PlacedPart> PartStore::place(CommandRequest head, const PartHeaders& part,
                                    const OpenSink& open) {
  std::lock_guard lock(mutex_);
  // Expiry is checked here, under the lock, each time a part is placed.
  drop_stale();
  Key key{head.webview_label, part.id};
  if (failed_.contains(key)) return fail(kInconsistent);
  std::string signature = signature_of(head);
  auto it = transfers_.find(key);
  if (it == transfers_.end()) {
    // Only a part that finds no transfer opens a sink; if opening fails, nothing is stored and
    // only this part gets the error.
    auto sink = TRY(open(head));
    Transfer fresh{part.count,
                   part.total,
                   signature,
                   std::move(sink),
                   std::vector<Part>(part.count, Part::free),
                   0,
                   now_()};
    it = transfers_.emplace(std::move(key), std::move(fresh)).first;
  }
  Transfer& transfer = it->second;
  // A duplicate index, another count or size, or a different signature drops the whole transfer,
  // not just this part.
  if (transfer.count != part.count || transfer.total != part.total ||
      transfer.parts[part.index] != Part::free || transfer.signature != signature) {
    drop_locked(it);
    return fail(kInconsistent);
  }
  transfer.parts[part.index] = Part::reserved;
  // For total 10 in 3 parts, index 2 gets offset 8 and length 2.
  const std::uint64_t offset = part_size(part.total, part.count) * part.index;
  PartPlace place{transfer.sink, offset,
                  static_cast<std::size_t>(span_length(part.total, part.count, part.index))};
  // The filled count and the error start empty; the reader of the bytes sets them before land().
  return PlacedPart{std::move(head), part, std::move(place), 0, {}};
}

Result<std::optional<CommandRequest>> PartStore::land(PlacedPart placed) {
  std::lock_guard lock(mutex_);
  auto it = transfers_.find(Key{placed.command.webview_label, placed.part.id});
  // A write error the reader reported drops the transfer and becomes the answer.
  if (!placed.error.empty()) {
    if (it != transfers_.end()) drop_locked(it);
    return fail(std::move(placed.error));
  }
  if (it == transfers_.end()) return fail("missing channel data part");
  Transfer& transfer = it->second;
  const PartHeaders& part = placed.part;
  // A part placed in an earlier transfer of the same id does not count in this one.
  if (transfer.sink != placed.place.sink || transfer.count != part.count ||
      transfer.total != part.total || transfer.parts[part.index] != Part::reserved ||
      placed.filled != span_length(transfer.total, transfer.count, part.index)) {
    // Any mismatch, including a fill shorter or longer than the span, fails the whole transfer.
    drop_locked(it);
    return fail(kInconsistent);
  }
  transfer.parts[part.index] = Part::landed;
  // Until the last part lands, an empty optional tells the caller to wait.
  if (++transfer.landed < transfer.count) return std::optional<CommandRequest>();
  CommandRequest command = std::move(placed.command);
  // A PartBuffer's bytes are moved out as the payload; any other sink is handed to the command
  // itself.
  if (auto* buffer = dynamic_cast<PartBuffer*>(transfer.sink.get())) {
    command.payload = buffer->take();
  } else {
    command.payload = std::move(transfer.sink);
  }
  // A completed transfer is erased without a failure record, so its id may be used again.
  transfers_.erase(it);
  return std::optional<CommandRequest>(std::move(command));
}

void PartStore::drop_webview(const std::string& webview) {
  std::lock_guard lock(mutex_);
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    auto next = std::next(it);
    // The first element of the key is the web-view label.
    if (it->first.first == webview) drop_locked(it);
    it = next;
  }
}

std::size_t PartStore::transfers() const {
  std::lock_guard lock(mutex_);
  return transfers_.size();
}

}  // namespace corlith
