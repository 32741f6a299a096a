#pragma once
// Resources that pages hold by id (open files for now), one table per web view. A new page
// of the view drops the old page's resources; a resource goes when its last holder lets go,
// so a command still working on one finishes first.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "corlith/base/result.hpp"

namespace corlith {

struct Resource {
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint64_t add(std::string_view webview_label, std::shared_ptr<Resource> resource);
  // The web view's own resource with this id, or "resource id {} is invalid".
  Result<std::shared_ptr<Resource>> get(std::string_view webview_label, std::uint64_t id) const;
  Status close(std::string_view webview_label, std::uint64_t id);
  void forget_webview(std::string_view webview_label);

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::pair<std::string, std::uint64_t>, std::shared_ptr<Resource>, std::less<>> entries_;
};

std::string invalid_resource_text(std::uint64_t id);

}  // namespace corlith
