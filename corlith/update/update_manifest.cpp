/*
 * Turns the update host's JSON reply into an UpdateManifest and picks the download for this build.
 * parse_update_manifest checks the fields in a fixed order and stops at the first fault, returning
 * the text the update check logs. read_entry serves both the top-level single-platform form and
 * each value of the "platforms" map. The platform keys are built from target, build_arch() and an
 * optional bundle type, and select_platform_entry tries them in the caller's order.
 */
#include "corlith/update/update_manifest.hpp"

#include <nlohmann/json.hpp>

namespace corlith {
namespace {

using nlohmann::json;

// "url" is checked before "signature", so an entry lacking both reports the URL. Absent and null
// both count as missing and get the caller's message, which names where the entry sits. The URL
// must also pass parse_url, whose error is appended.
Result<UpdatePlatformEntry> read_entry(const json& object, const std::string& missing_url,
                                       const std::string& missing_signature) {
  auto url = object.find("url");
  if (url == object.end() || url->is_null()) return fail(missing_url);
  if (!url->is_string()) return fail("invalid value for `url`: " + url->dump());
  auto signature = object.find("signature");
  if (signature == object.end() || signature->is_null()) return fail(missing_signature);
  if (!signature->is_string()) return fail("invalid value for `signature`: " + signature->dump());
  auto parsed = parse_url(url->get<std::string>());
  if (!parsed) return fail("invalid value for `url`: " + url->dump() + ": " + parsed.error());
  return UpdatePlatformEntry{std::move(*parsed), signature->get<std::string>()};
}

// An optional text field: absent or null is none, anything but text is refused.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string("invalid value for `") + key + "`: " + it->dump());
  return std::optional<std::string>(it->get<std::string>());
}

// Reads exactly count decimal digits from index at into value. It is false when the text is too
// short or a character is not a digit, and value may then hold a partial number. Callers read at
// most four digits, so value cannot overflow.
bool digits(std::string_view s, std::size_t at, std::size_t count, int& value) {
  if (at + count > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// The caller has already checked that month is 1 to 12. Gregorian rule: 2024 and 2000 give
// February 29 days, 1900 gives 28.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

// "YYYY-MM-DDTHH:MM:SS" fills indices 0 to 18, and the size check of at least 20 leaves one more
// character for a fraction, "Z" or an offset. Second 60 is allowed, and lower-case "t" and "z" are
// accepted.
bool is_rfc3339_date_time(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  // A dot must be followed by at least one digit, with no upper limit. For "...T20:11:19.5+01:00",
  // at moves from 19 to 21, and exactly six offset characters must then end the text.
  std::size_t at = 19;
  if (s[at] == '.') {
    std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return false;
  }
  // Nothing may follow "Z". Otherwise the rest must be exactly "+HH:MM" or "-HH:MM", with hours up
  // to 23 and minutes up to 59.
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) return at + 1 == s.size();
  int off_hour, off_minute;
  return at + 6 == s.size() && (s[at] == '+' || s[at] == '-') && digits(s, at + 1, 2, off_hour) &&
         s[at + 3] == ':' && digits(s, at + 4, 2, off_minute) && off_hour <= 23 && off_minute <= 59;
}

Result<UpdateManifest> parse_update_manifest(std::string_view json_text) {
  json doc;
  try {
    // Syntax errors from the JSON library are returned as their message instead of escaping as
    // exceptions.
    doc = json::parse(json_text);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  if (!doc.is_object()) return fail("the updater response is not a JSON object");

  UpdateManifest manifest;
  auto version = doc.find("version");
  // "name" is used only when "version" is absent; a null "version" fails without trying "name".
  if (version == doc.end()) version = doc.find("name");
  if (version == doc.end() || version->is_null()) {
    return fail("the `version` field was not set on the updater response");
  }
  if (!version->is_string()) return fail("invalid value for `version`: " + version->dump());
  auto parsed = parse_semver(version->get<std::string>());
  if (!parsed) return fail("invalid value for `version`: " + parsed.error());
  manifest.version = std::move(*parsed);

  auto notes = optional_text(doc, "notes");
  if (!notes) return std::move(notes).take_error();
  manifest.notes = std::move(*notes);
  auto pub_date = optional_text(doc, "pub_date");
  if (!pub_date) return std::move(pub_date).take_error();
  // A pub_date that is present must be a full RFC 3339 date and time.
  if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
    return fail("invalid value for `pub_date`: " + **pub_date);
  }
  manifest.pub_date = std::move(*pub_date);

  auto platforms = doc.find("platforms");
  // A non-null "platforms" selects the map form, and the top-level url and signature are then
  // never read. One bad platform value fails the whole manifest.
  if (platforms != doc.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("invalid value for `platforms`: " + platforms->dump());
    UpdatePlatforms map;
    for (const auto& [key, value] : platforms->items()) {
      if (!value.is_object())
        return fail("invalid value for platform `" + key + "`: " + value.dump());
      auto entry = read_entry(value, "the `url` field was not set on the `" + key + "` platform",
                              "the `signature` field was not set on the `" + key + "` platform");
      if (!entry) return std::move(entry).take_error();
      map.emplace(key, std::move(*entry));
    }
    manifest.download = std::move(map);
  } else {
    auto entry = read_entry(doc, "the `url` field was not set on the updater response",
                            "the `signature` field was not set on the updater response");
    if (!entry) return std::move(entry).take_error();
    manifest.download = std::move(*entry);
  }
  return manifest;
}

std::string update_platform_key(std::string_view target, std::string_view arch,
                                std::string_view bundle_type) {
  // For example, ("linux", "aarch64", "app") gives "linux-aarch64-app".
  return update_platform_key(target, arch) + "-" + std::string(bundle_type);
}

std::string update_platform_key(std::string_view target, std::string_view arch) {
  return std::string(target) + "-" + std::string(arch);
}

std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
#error "unsupported architecture"
#endif
}

// The key with the bundle type comes first, so "linux-x86_64-app" wins over "linux-x86_64" in
// select_platform_entry.
std::vector<std::string> current_update_platform_keys() {
  return {update_platform_key("linux", build_arch(), "app"),
          update_platform_key("linux", build_arch())};
}

Result<UpdatePlatformEntry> select_platform_entry(const UpdateManifest& manifest,
                                                  const std::vector<std::string>& keys) {
  // The single-platform form is returned whatever the keys are.
  if (const auto* single = std::get_if<UpdatePlatformEntry>(&manifest.download)) return *single;
  const auto& platforms = std::get<UpdatePlatforms>(manifest.download);
  std::string tried;
  for (const auto& key : keys) {
    if (auto it = platforms.find(key); it != platforms.end()) return it->second;
    if (!tried.empty()) tried += ", ";
    tried += key;
  }
  // Lists every key tried, such as "linux-x86_64-app, linux-x86_64".
  return fail("None of the fallback platforms `" + tried +
              "` were found in the response `platforms` object");
}

}  // namespace corlith
