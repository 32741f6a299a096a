#include "corlith/access/url_scope.hpp"

#include "corlith/url/glob.hpp"

namespace corlith {
namespace {

// An entry fits when its pattern matches the whole text and it names the same
// application as the call: an entry naming none fits only a call naming none.
bool entry_fits(const nlohmann::json& entry, std::string_view url,
                const std::optional<std::string>& with) {
  if (!entry.is_object()) return false;
  const auto pattern = entry.find("url");
  if (pattern == entry.end() || !pattern->is_string()) return false;
  std::optional<std::string> app;
  if (const auto found = entry.find("app"); found != entry.end()) {
    if (!found->is_string()) return false;
    app = found->get<std::string>();
  }
  return app == with && url_glob_match(pattern->get_ref<const std::string&>(), url);
}

bool any_fits(const std::vector<const ScopeRecord*>& records, bool deny, std::string_view url,
              const std::optional<std::string>& with) {
  for (const ScopeRecord* record : records) {
    for (const nlohmann::json& entry : deny ? record->deny_entries : record->allow_entries) {
      if (entry_fits(entry, url, with)) return true;
    }
  }
  return false;
}

}  // namespace

std::string url_not_allowed_text(std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}

Status check_open_url(std::string_view url, const std::optional<std::string>& with,
                      const std::vector<const ScopeRecord*>& records) {
  if (any_fits(records, true, url, with)) return fail(url_not_allowed_text(url));
  if (any_fits(records, false, url, with)) return {};
  return fail(url_not_allowed_text(url));
}

}  // namespace corlith
