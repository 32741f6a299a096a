#pragma once
// Signal handlers that own their data: the callable goes with its handler.
#include <glib-object.h>

#include <memory>
#include <utility>

#include "corlith/gtk/gobject_ptr.hpp"

namespace corlith {
namespace signal_detail {

template <class Signature>
struct Thunk;
template <class R, class... Args>
struct Thunk<R(Args...)> {
  template <class F>
  static R call(Args... args, gpointer data) {
    return (*static_cast<F*>(data))(args...);
  }
};

template <class Member>
struct SignatureOf;
template <class C, class R, class... Args>
struct SignatureOf<R (C::*)(Args...) const> {
  using type = R(Args...);
};
template <class C, class R, class... Args>
struct SignatureOf<R (C::*)(Args...)> {
  using type = R(Args...);
};

}  // namespace signal_detail

// Connects the callable to the instance's signal. Its parameters are the signal's own
// without the trailing user data, so it is a lambda with a fixed signature. It is freed when
// the handler is disconnected or the instance finalised, never during its own call.
template <class F>
gulong connect_owned(gpointer instance, const char* signal, F handler) {
  using Signature = typename signal_detail::SignatureOf<decltype(&F::operator())>::type;
  auto owned = std::make_unique<F>(std::move(handler));
  return g_signal_connect_data(
      instance, signal, G_CALLBACK(&signal_detail::Thunk<Signature>::template call<F>),
      owned.release(),  // the handler's from here
      [](gpointer data, GClosure*) { destroy_owned<F>(data); }, G_CONNECT_DEFAULT);
}

}  // namespace corlith
