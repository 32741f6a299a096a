/*
 * Keeps one shared value per type in a map keyed by type_index, guarded by a mutex, for the
 * header's manage and find templates.
 */
#include "corlith/core/state.hpp"

#include <cxxabi.h>

#include <cstdlib>

#include "corlith/base/fatal.hpp"

namespace corlith {

// __cxa_demangle allocates with malloc, hence free as the deleter. On any non-zero status the
// mangled name is returned as is.
std::string type_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

void StateRegistry::insert(const std::type_info& type, std::shared_ptr<void> value) {
  std::lock_guard<std::mutex> hold(lock_);
  // emplace leaves an existing entry untouched, so a second registration is fatal rather than a
  // silent replacement.
  if (!values_.emplace(std::type_index(type), std::move(value)).second) {
    fatal("state for type '" + type_name(type) + "' is already being managed");
  }
}

void* StateRegistry::find(const std::type_info& type) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = values_.find(std::type_index(type));
  return found == values_.end() ? nullptr : found->second.get();
}

}  // namespace corlith
