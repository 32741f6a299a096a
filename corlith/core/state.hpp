#pragma once
// Managed state: one value per type, registered once, looked up by type from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace corlith {

// The type's full name, demangled ("corlith::Foo", "tracel::HandoffState").
std::string type_name(const std::type_info& type);

class StateRegistry {
 public:
  // Builds the value in place (types with mutexes cannot move). A second value of the
  // same type is fatal: "state for type '{}' is already being managed".
  template <class T, class... Args>
  T& manage(Args&&... args) {
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    T& stored = *value;
    insert(typeid(T), std::move(value));
    return stored;
  }

  template <class T>
  T* find() const {
    return static_cast<T*>(find(typeid(T)));
  }

 private:
  void insert(const std::type_info& type, std::shared_ptr<void> value);
  void* find(const std::type_info& type) const;

  mutable std::mutex lock_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace corlith
