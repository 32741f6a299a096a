#pragma once
// Managed state of the deep-link service: the URLs of its last delivery, for the page
// command "get_current". The service registers it when it starts and replaces the URLs on
// every delivery (the launch's own URLs first, when it had any).
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corlith {

struct DeepLinkCurrent {
  mutable std::mutex lock;
  std::optional<std::vector<std::string>> urls;  // nothing before the first delivery
};

inline void set_current_deep_links(DeepLinkCurrent& current, std::vector<std::string> urls) {
  std::lock_guard hold(current.lock);
  current.urls = std::move(urls);
}

inline std::optional<std::vector<std::string>> current_deep_links(const DeepLinkCurrent& current) {
  std::lock_guard hold(current.lock);
  return current.urls;
}

}  // namespace corlith
