/*
 * Keeps the resources of every web view in one map keyed by view label and id, under one mutex.
 * Ids come from a single counter, so they are unique across views, and a lookup under another
 * view's label never finds them.
 */
#include "corlith/core/resource_table.hpp"

#include <vector>

namespace corlith {

std::string invalid_resource_text(std::uint64_t id) {
  return "resource id " + std::to_string(id) + " is invalid";
}

std::uint64_t ResourceTable::add(std::string_view webview_label,
                                 std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and are never reused.
  const std::uint64_t id = next_id_++;
  entries_.emplace(std::pair(std::string(webview_label), id), std::move(resource));
  return id;
}

Result<std::shared_ptr<Resource>> ResourceTable::get(std::string_view webview_label,
                                                     std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::pair(std::string(webview_label), id));
  if (it == entries_.end()) return fail(invalid_resource_text(id));
  return it->second;
}

Status ResourceTable::close(std::string_view webview_label, std::uint64_t id) {
  // Declared before the lock, so it is destroyed after the lock is released: if this was the last
  // holder, the resource's destructor runs without blocking other callers.
  std::shared_ptr<Resource> closing;  // released after the lock
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::pair(std::string(webview_label), id));
  if (it == entries_.end()) return fail(invalid_resource_text(id));
  closing = std::move(it->second);
  // A command still holding its own pointer keeps the resource alive until it is done.
  entries_.erase(it);
  return {};
}

void ResourceTable::forget_webview(std::string_view webview_label) {
  std::vector<std::shared_ptr<Resource>> closing;  // released after the lock
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Matches on the label only, taking every id that belongs to the view.
    if (it->first.first == webview_label) {
      closing.push_back(std::move(it->second));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace corlith
