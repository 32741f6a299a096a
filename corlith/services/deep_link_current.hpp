#pragma once
// Managed state of the deep-link service: the URLs delivered last. The delivery fills it;
// the page reads it with "plugin:deep-link|get_current".
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corlith {

class DeepLinkCurrent {
 public:
  void set(std::vector<std::string> urls) {
    std::lock_guard<std::mutex> hold(mutex_);
    urls_ = std::move(urls);
  }
  std::optional<std::vector<std::string>> get() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return urls_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> urls_;
};

}  // namespace corlith
