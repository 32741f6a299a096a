#pragma once
// Owning and weak pointers for the GLib, GObject and WebKit values the window layer uses.
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

namespace corlith {

// One strong reference to a GObject. adopt() takes a reference the caller owns (sinking a
// floating one); ref() adds a reference of its own.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* object) {
    if (object != nullptr && g_object_is_floating(object)) g_object_ref_sink(object);
    return GObjectPtr(object);
  }
  static GObjectPtr ref(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr(object);
  }
  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_ != nullptr) g_object_unref(object_);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// A weak reference to a GObject, for objects GTK owns (toplevels and their children). Safe
// to drop on any thread.
template <class T>
class WeakObject {
 public:
  explicit WeakObject(T* object) { g_weak_ref_init(&ref_, object); }
  WeakObject(const WeakObject&) = delete;
  WeakObject& operator=(const WeakObject&) = delete;
  ~WeakObject() { g_weak_ref_clear(&ref_); }
  GObjectPtr<T> get() const {
    return GObjectPtr<T>::adopt(static_cast<T*>(g_weak_ref_get(const_cast<GWeakRef*>(&ref_))));
  }

 private:
  GWeakRef ref_;
};

// A GError out-pointer that frees what it holds.
class GErrorHolder {
 public:
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() { g_clear_error(&error_); }
  GError** out() {
    g_clear_error(&error_);
    return &error_;
  }
  explicit operator bool() const { return error_ != nullptr; }
  const char* message() const { return error_ != nullptr ? error_->message : "unknown error"; }

 private:
  GError* error_ = nullptr;
};

// Values that are not GObjects, each freed by its type's own function.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* value) const {
    Free(value);
  }
};
inline void free_string_list(GSList* list) { g_slist_free_full(list, g_free); }

using GCharPtr = std::unique_ptr<char, FreeWith<g_free>>;
using GErrorPtr = std::unique_ptr<GError, FreeWith<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, FreeWith<g_variant_unref>>;  // a sunk reference
using GUriPtr = std::unique_ptr<GUri, FreeWith<g_uri_unref>>;
using GListPtr = std::unique_ptr<GList, FreeWith<g_list_free>>;  // the cells: items are borrowed
using GStringSListPtr = std::unique_ptr<GSList, FreeWith<free_string_list>>;  // and the strings
using UserScriptPtr = std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>>;
using SoupHeadersPtr = std::unique_ptr<SoupMessageHeaders, FreeWith<soup_message_headers_unref>>;

// The GDestroyNotify of a value that a unique_ptr released to a C API as user data.
template <class T>
void destroy_owned(gpointer data) {
  std::unique_ptr<T> freed(static_cast<T*>(data));
}

}  // namespace corlith
