// The URL parser's state machine, serialisation and getters.
#include "corlith/url/url.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "corlith/base/utf8.hpp"
#include "corlith/url/url_detail.hpp"

namespace corlith {

using namespace url_detail;
using namespace std::string_view_literals;  // "file"sv: compared by size first

namespace url_detail {

namespace {

// The bytes a set escapes: C0 controls, everything above "~", and the printable ones given.
constexpr ByteSet encode_set(std::string_view printable) {
  // A byte is escaped when it is a C0 control, 0x7F or above, or one of the listed characters;
  // byte 0xE9 is in every set, "A" in none.
  return byte_set([printable](unsigned char c) {
    return c < 0x20 || c > 0x7E || printable.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// In the order of EncodeSet.
constexpr std::array<ByteSet, 6> kEncodeSets = {
    encode_set(""),        encode_set(" \"<>`"),      encode_set(" \"#<>"),
    encode_set(" \"#<>'"), encode_set(" \"#<>?^`{}"), encode_set(" \"#<>?^`{}/:;=@[\\]|"),
};

// Summed, not short-circuited: the four tests run without branches.
bool any_of_four(const ByteSet& set, const char* at) {
  return set.contains(at[0]) + set.contains(at[1]) + set.contains(at[2]) + set.contains(at[3]) != 0;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  return kEncodeSets[static_cast<std::size_t>(set)].members[c];
}

// Unescaped bytes are not copied one by one: kept marks the start of the pending run, which is
// flushed in one append before each escape and once at the end. Input "a", 0xE9, "b" appends "a",
// then "%E9", then "b".
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const ByteSet& escaped = kEncodeSets[static_cast<std::size_t>(set)];
  out.reserve(out.size() + input.size());  // one growth for text with few escapes
  const char* data = input.data();
  std::size_t kept = 0;  // bytes before this are in `out`
  for (std::size_t i = 0; i < input.size();) {
    // Four at a time while none is escaped, as for most of a URL.
    if (i + 4 <= input.size() && !any_of_four(escaped, data + i)) {
      i += 4;
      continue;
    }
    // Reached for a block of four holding an escaped byte, or for the last one to three bytes; the
    // scan then moves a byte at a time until a clean block of four begins.
    if (escaped.contains(data[i])) {
      const auto c = static_cast<unsigned char>(data[i]);
      // The high and low nibbles give the two digits: 0x20 gives "%20", 0xE9 gives "%E9".
      const char escape[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
      out.append(data + kept, i - kept).append(escape, 3);
      kept = i + 1;
    }
    ++i;
  }
  out.append(data + kept, input.size() - kept);
}

// Replaces "%" and two hex digits of either case by the byte they encode; a "%" without two hex
// digits after it is kept, so "%zz" passes through. The result need not be UTF-8.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex(input[i + 1]) &&
        is_ascii_hex(input[i + 2])) {
      auto hex = [](char c) { return is_ascii_digit(c) ? c - '0' : (ascii_lower(c) - 'a' + 10); };
      // Example: in "x%4ay", 4 * 16 + 10 = 74, the byte "J", giving "xJy".
      out += static_cast<char>(hex(input[i + 1]) * 16 + hex(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

namespace {

// The default port of a special scheme other than "file", else 0; a plain int, as the parser asks
// on every scheme change. By length, so that most schemes meet one compare at most.
int special_port(std::string_view scheme) {
  // 80 for "ws" and "http", 443 for "wss" and "https", 21 for "ftp"; "htt" reaches the size-3 case
  // and fails both compares.
  switch (scheme.size()) {
    case 2:
      return scheme == "ws" ? 80 : 0;
    case 3:
      return scheme == "wss" ? 443 : scheme == "ftp" ? 21 : 0;
    case 4:
      return scheme == "http" ? 80 : 0;
    case 5:
      return scheme == "https" ? 443 : 0;
  }
  return 0;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return special_port(scheme) != 0 || scheme == "file";
}

std::optional<int> default_port(std::string_view scheme) {
  const int port = special_port(scheme);
  if (port == 0) return std::nullopt;
  return port;
}

}  // namespace url_detail

namespace {

// Every byte from 0x00 to 0x20, so NUL, tab, newline and space are all trimmed; bytes above 0x7F
// are not.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The drive letter must be the whole text or be followed by a path, query or fragment delimiter:
// "C:/x" and "C:" qualify, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

constexpr ByteSet kCleanedBytes =
    byte_set([](unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c >= 0x80; });

// Tabs, newlines and bytes that may need UTF-8 repair; most input has none. Eight bytes at a
// time while none is below 0x0E or above 0x7F (the subtraction borrows into a byte's top bit
// only from a byte below 0x0E), then byte by byte.
bool needs_cleaning(std::string_view raw) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 8 <= raw.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, raw.data() + i, 8);
    // A tab (0x09) minus 0x0E borrows and sets its byte's top bit; bytes of 0x80 and above are
    // caught by the OR with word; "a" (0x61) leaves the top bit clear. A word that trips the test
    // is rechecked byte by byte from its start.
    if (((word - 0x0E * kOnes) | word) & kTops) break;
  }
  for (; i < raw.size(); ++i) {
    if (kCleanedBytes.contains(raw[i])) return true;
  }
  return false;
}

// Drops tab, LF and CR and runs utf8_replace_invalid only when a byte of 0x80 or above was seen.
std::string without_tabs_and_newlines(std::string_view raw) {
  std::string cleaned;
  cleaned.reserve(raw.size());
  bool ascii = true;
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  return ascii ? cleaned : utf8_replace_invalid(cleaned);
}

// The bytes that the authority scan stops at or notes: its ends, "@", and the host's ":" and
// brackets.
constexpr ByteSet kAuthorityBytes = byte_set([](unsigned char c) {
  return std::string_view("@/?#\\:[]").find(static_cast<char>(c)) != std::string_view::npos;
});

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

}  // namespace

struct UrlParser {
  static Result<Url> parse(std::string_view raw, const Url* base);
  // Runs the state machine on `url` from `state`; with `override_state` it stops early where
  // the URL setters do.
  static bool run(Url& url, std::string_view input, const Url* base, State state,
                  bool override_state);
  static std::optional<std::string> canonical(std::string_view value, State state,
                                              std::string scheme);
  // A file URL whose only segment is a drive letter keeps it, so ".." cannot climb above "C:".
  static void shorten_path(Url& url) {
    if (url.scheme_ == "file"sv && url.path_.size() == 1 &&
        is_normalized_windows_drive_letter(url.path_[0])) {
      return;
    }
    if (!url.path_.empty()) url.path_.pop_back();
  }
};

Result<Url> UrlParser::parse(std::string_view raw, const Url* base) {
  // Leading and trailing C0 controls and spaces go, as do tabs and newlines anywhere.
  std::size_t b = 0, e = raw.size();
  while (b < e && is_c0_or_space(raw[b])) ++b;
  while (e > b && is_c0_or_space(raw[e - 1])) --e;
  std::string_view input = raw.substr(b, e - b);
  std::string cleaned;
  // Cleaning copies, so it runs only when needs_cleaning finds a tab, newline or non-ASCII byte;
  // cleaned owns the copy that input then views.
  if (needs_cleaning(input)) {
    cleaned = without_tabs_and_newlines(input);
    input = cleaned;
  }
  Url url;
  if (!run(url, input, base, State::kSchemeStart, false)) return fail("invalid URL");
  return url;
}

// The first index from `from` on whose byte `stop` accepts, or the input's size.
template <typename Stop>
std::ptrdiff_t scan_to(std::string_view input, std::ptrdiff_t from, Stop stop) {
  // Scanning "ab:c" from 0 with a stop at ":" gives 2; with no stop byte it gives the size, 4.
  const auto size = static_cast<std::ptrdiff_t>(input.size());
  while (from < size && !stop(input[from])) ++from;
  return from;
}

// Userinfo before an "@": up to the first ":" the username, after it the password.
void append_userinfo(std::string_view text, bool& password_token_seen, std::string& username,
                     std::string& password) {
  // password_token_seen outlives one call, so once a ":" is seen, later userinfo goes to the
  // password: "a:b@c@h" gives username "a" and password "b%40c".
  if (!password_token_seen) {
    const auto colon = text.find(':');
    percent_encode_append(username, text.substr(0, colon), EncodeSet::kUserinfo);
    if (colon == std::string_view::npos) return;
    password_token_seen = true;
    text.remove_prefix(colon + 1);
  }
  percent_encode_append(password, text, EncodeSet::kUserinfo);
}

// One byte per turn at p, advanced by ++p after the switch. A state that does --p hands the same
// byte to its successor; setting p just before an index resumes there. End of input is read as
// kEof at p == size, and the loop stops once p is left at or past the end. With override_state a
// single component is parsed for a setter: "?" and "#" no longer split, and parsing returns at the
// component's end.
bool UrlParser::run(Url& url, std::string_view input, const Url* base, State state,
                    bool override_state) {
  const auto invalid = [] { return false; };
  std::string buffer;
  bool at_sign_seen = false, password_token_seen = false;
  std::ptrdiff_t authority_start = -1;  // where the authority's text not yet taken begins
  std::ptrdiff_t host_end = -1;         // where the authority scan saw the host end, if it did
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(input.size());
  constexpr int kEof = -1;
  // Recomputed at every change of scheme, since the backslash, host and query rules depend on it.
  bool special = is_special_scheme(url.scheme_);  // kept in step with url.scheme_

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < size && p >= 0 ? static_cast<unsigned char>(input[p]) : kEof;
    const auto remaining = [&]() -> std::string_view {
      return p + 1 < size ? input.substr(p + 1) : std::string_view();
    };

    switch (state) {
      case State::kSchemeStart:
        state =
            c != kEof && is_ascii_alpha(static_cast<char>(c)) ? State::kScheme : State::kNoScheme;
        --p;
        break;

      case State::kScheme: {
        // Letters, digits, "+", "-" and "." up to a ":"; anything else means no scheme.
        const std::ptrdiff_t end = scan_to(input, p, [](char ch) {
          return !is_ascii_alpha(ch) && !is_ascii_digit(ch) && ch != '+' && ch != '-' && ch != '.';
        });
        if (end < size && input[end] == ':') {
          url.scheme_ = ascii_lower(input.substr(p, end - p));
          special = is_special_scheme(url.scheme_);
          p = end;
          if (url.scheme_ == "file"sv) {
            state = State::kFile;
          } else if (special && base && base->scheme_ == url.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path_ = true;
            url.path_.assign(1, std::string());
            state = State::kOpaquePath;
          }
        } else {
          state = State::kNoScheme;
          // Not a scheme: the loop's ++p restarts the whole input from index 0 in kNoScheme.
          p = -1;
        }
        break;
      }

      case State::kNoScheme:
        // Without a scheme a base is required, and a base with an opaque path accepts only a bare
        // fragment such as "#x".
        if (!base || (base->opaque_path_ && c != '#')) return invalid();
        if (base->opaque_path_ && c == '#') {
          url.scheme_ = base->scheme_;
          special = is_special_scheme(url.scheme_);
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          url.fragment_ = std::string();
          state = State::kFragment;
        } else if (base->scheme_ != "file"sv) {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        // Same special scheme as the base: "//" starts a new authority, anything else is relative
        // to the base.
        if (c == '/' && remaining().starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        url.scheme_ = base->scheme_;
        special = is_special_scheme(url.scheme_);
        // A leading slash, or a backslash for special schemes, replaces the base path; otherwise
        // everything up to the path comes from the base.
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            shorten_path(url);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        // After one slash, a special scheme reads "/" and "\" alike as the second; a path-absolute
        // reference keeps the base's authority.
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          // A missing second slash is tolerated: both branches reach the slash-skipping state, so
          // "http:h" parses with host "h".
          state = State::kSpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority: {
        // The text since the last "@" (or the start) is the host's unless another "@" follows.
        if (authority_start < 0) authority_start = p;
        const auto ends_authority = [&](int ch) {
          return ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special && ch == '\\');
        };
        if (c == '@') {
          if (at_sign_seen) (password_token_seen ? url.password_ : url.username_) += "%40";
          at_sign_seen = true;
          append_userinfo(input.substr(authority_start, p - authority_start), password_token_seen,
                          url.username_, url.password_);
          authority_start = p + 1;
          host_end = -1;
        } else if (ends_authority(c)) {
          if (at_sign_seen && p == authority_start) return invalid();
          // Rewinds so that, after ++p, the host state starts at the first byte after the last
          // "@".
          p = authority_start - 1;
          state = State::kHost;
        } else {
          // On to the next "@" or the end, noting the host's end for the host state: the first
          // ":" outside brackets, else the end.
          bool inside_brackets = false;
          host_end = -1;
          for (; p < size; ++p) {
            const char ch = input[p];
            if (!kAuthorityBytes.contains(ch)) continue;
            if (ch == '@' || ends_authority(static_cast<unsigned char>(ch))) break;
            if (ch == '[') inside_brackets = true;
            if (ch == ']') inside_brackets = false;
            if (ch == ':' && !inside_brackets && host_end < 0) host_end = p;
          }
          if (host_end < 0) host_end = p;
          // The stop byte, "@" or an end, is read by this state on the next turn.
          --p;
        }
        break;
      }

      case State::kHost: {
        // The host runs to a ":" outside brackets, or to the end of the authority.
        const std::ptrdiff_t start = p;
        // Brackets keep the ":" of an IPv6 literal such as "[::1]" inside the host.
        bool inside_brackets = false;
        // host_end from the authority scan saves a second scan; the fallback serves entries that
        // did not come through kAuthority, such as the hostname setter.
        p = host_end >= 0 ? host_end : scan_to(input, start, [&](char ch) {
          if (ch == '[') inside_brackets = true;
          if (ch == ']') inside_brackets = false;
          return (ch == ':' && !inside_brackets) || ch == '/' || ch == '?' || ch == '#' ||
                 (special && ch == '\\');
        });
        const std::string_view text = input.substr(start, p - start);
        if (p < size && input[p] == ':') {
          // An empty host before ":" fails; a hostname setter given "h:80" fails too.
          if (text.empty() || override_state) return invalid();
          auto host = parse_host(text, !special);
          if (!host) return invalid();
          url.host_ = std::move(*host);
          state = State::kPort;
        } else {
          --p;
          // Special schemes need a host; others may store an empty one.
          if (special && text.empty()) return invalid();
          auto host = parse_host(text, !special);
          if (!host) return invalid();
          url.host_ = std::move(*host);
          if (override_state) return true;
          state = State::kPathStart;
        }
        break;
      }

      case State::kPort:
        if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   override_state) {
          // A setter keeps the digits before anything else, but needs at least one.
          if (override_state && buffer.empty()) return invalid();
          if (!buffer.empty()) {
            long port = 0;
            for (char d : buffer) {
              port = port * 10 + (d - '0');
              if (port > 65535) return invalid();
            }
            if (default_port(url.scheme_) == port) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          // The port setter stops here; any non-digit ends its digits, so "8080x" gives 8080.
          if (override_state) return true;
          state = State::kPathStart;
          --p;
        } else {
          return invalid();
        }
        break;

      case State::kFile:
        url.scheme_ = "file";
        special = true;
        url.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme_ == "file"sv) {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            // A reference starting with a drive letter, such as "C:/x", replaces the base path
            // instead of resolving against its folder.
            if (!starts_with_windows_drive_letter(input.substr(p))) {
              shorten_path(url);
            } else {
              url.path_.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->scheme_ == "file"sv) {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(input.substr(p)) && !base->path_.empty() &&
                is_normalized_windows_drive_letter(base->path_[0])) {
              url.path_.push_back(base->path_[0]);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The buffer stays: the path state takes it as the drive letter.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host_ = std::string();
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return invalid();
            if (*host == "localhost") host->clear();
            url.host_ = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!override_state && c == '?') {
          url.query_ = std::string();
          state = State::kQuery;
        } else if (!override_state && c == '#') {
          url.fragment_ = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        } else if (override_state && !url.host_) {
          url.path_.emplace_back();
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special && c == '\\') ||
            (!override_state && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special && c == '\\');
          // At a segment's end ".." drops the last segment, "." adds nothing, anything else is
          // appended. "/a/b/../c" gives a and c; in "/a/.." no slash follows "..", so an empty
          // segment keeps the trailing "/".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path_.emplace_back();
          } else if (!is_single_dot(buffer)) {
            if (url.scheme_ == "file"sv && url.path_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::kFragment;
          }
        } else {
          // The segment's bytes up to its delimiter are encoded in one call; p then sits before
          // the delimiter so the next turn reads it.
          const std::ptrdiff_t end = scan_to(input, p, [&](char ch) {
            return ch == '/' || (special && ch == '\\') ||
                   (!override_state && (ch == '?' || ch == '#'));
          });
          percent_encode_append(buffer, input.substr(p, end - p), EncodeSet::kPath);
          p = end - 1;
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url.query_ = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_ = std::string();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space right before the query or fragment would be lost on a round trip.
          const auto rest = remaining();
          if (rest.starts_with('?') || rest.starts_with('#')) {
            url.path_[0] += "%20";
          } else {
            url.path_[0] += ' ';
          }
        } else if (c != kEof) {
          const char ch = static_cast<char>(c);
          percent_encode_append(url.path_[0], std::string_view(&ch, 1), EncodeSet::kC0Control);
        }
        break;

      case State::kQuery: {
        // Query text runs to the first "#"; for a setter "#" belongs to the query, so the whole
        // value is taken.
        const auto end = static_cast<std::ptrdiff_t>(
            override_state ? input.size() : std::min(input.find('#', p), input.size()));
        percent_encode_append(*url.query_, input.substr(p, end - p),
                              special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        p = end;
        // p == size means no "#" remained and the loop ends; otherwise p is on the "#" and the
        // fragment starts after it.
        if (p < size) {
          url.fragment_ = std::string();
          state = State::kFragment;
        }
        break;
      }

      case State::kFragment:
        if (c != kEof) {
          percent_encode_append(*url.fragment_, input.substr(p), EncodeSet::kFragment);
          p = size - 1;
        }
        break;
    }
    if (p >= size) break;
  }
  return true;
}

// Runs the state machine from one component's state on a scratch Url with the given scheme, then
// reads the component back with its getter; nullopt when the value is refused. Tabs and newlines
// are dropped first.
std::optional<std::string> UrlParser::canonical(std::string_view value, State state,
                                                std::string scheme) {
  Url url;
  url.scheme_ = std::move(scheme);
  switch (state) {
    case State::kOpaquePath:
      url.opaque_path_ = true;
      url.path_.assign(1, std::string());
      break;
    case State::kQuery:
      url.query_ = std::string();
      break;
    case State::kFragment:
      url.fragment_ = std::string();
      break;
    // The host, port and path states start with a host present; the host state clears it so only
    // the parsed value is read back.
    default:
      url.host_ = "dummy.invalid";
      break;
  }
  if (state == State::kHost) url.host_.reset();
  if (!run(url, without_tabs_and_newlines(value), nullptr, state, true)) return std::nullopt;
  switch (state) {
    case State::kHost:
      return url.hostname();
    case State::kPort:
      // port() is empty when the value equals the scheme's default: canonical_port("443", "https")
      // gives "".
      return url.port();
    case State::kQuery:
      return url.query_.value_or(std::string());
    case State::kFragment:
      return url.fragment_.value_or(std::string());
    default:
      return url.pathname();
  }
}

namespace url_detail {

std::optional<std::string> canonical_hostname(std::string_view value, bool special) {
  // special picks "https", so special-scheme host rules apply, including the refusal of an empty
  // host.
  return UrlParser::canonical(value, State::kHost, special ? "https" : "");
}
std::optional<std::string> canonical_port(std::string_view value, std::string_view scheme) {
  return UrlParser::canonical(value, State::kPort, std::string(scheme));
}
std::optional<std::string> canonical_pathname(std::string_view value) {
  return UrlParser::canonical(value, State::kPathStart, "https");
}
std::optional<std::string> canonical_opaque_pathname(std::string_view value) {
  return UrlParser::canonical(value, State::kOpaquePath, "");
}
std::optional<std::string> canonical_search(std::string_view value) {
  return UrlParser::canonical(value, State::kQuery, "https");
}
std::optional<std::string> canonical_hash(std::string_view value) {
  return UrlParser::canonical(value, State::kFragment, "https");
}

}  // namespace url_detail

Result<Url> parse_url(std::string_view input) { return UrlParser::parse(input, nullptr); }

Result<Url> parse_url(std::string_view input, const Url& base) {
  return UrlParser::parse(input, &base);
}

// --- Getters --------------------------------------------------------------------------------

void Url::append_pathname(std::string& out) const {
  // An opaque path is its one segment as stored; otherwise each segment follows a "/", so ["a",
  // "b"] gives "/a/b" and no segments give "".
  if (opaque_path_) {
    if (!path_.empty()) out += path_[0];
    return;
  }
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
}

std::string Url::pathname() const {
  std::string out;
  append_pathname(out);
  return out;
}

std::string Url::href() const {
  std::size_t length = scheme_.size() + username_.size() + password_.size() + 16;
  if (host_) length += host_->size();
  for (const auto& segment : path_) length += segment.size() + 1;
  if (query_) length += query_->size();
  if (fragment_) length += fragment_->size();
  std::string out;
  out.reserve(length);
  out += scheme_;
  out += ':';
  // Userinfo and port are written only with a host; a password alone still yields ":pass@".
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "//" at the start of the path from reading as an authority.
    out += "/.";
  }
  append_pathname(out);
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }
std::string Url::hostname() const { return host_.value_or(std::string()); }
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }
bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::host() const {
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return std::string();
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return std::string();
  return "#" + *fragment_;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse_url(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  // host() carries a non-default port; "file" and all other schemes give "null".
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

}  // namespace corlith
