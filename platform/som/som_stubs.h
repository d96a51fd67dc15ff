// Dispatch and apply stubs produced from a method body's signature, and calling by token.
//
// A body has the form R body(SOMObject* target, Environment* ev, A... params). For it,
//   somStubs<decltype(&body), kId>::dispatch  packs the parameters into an argument list and calls
//                                             somDispatch on the target by method id kId;
//   somStubs<decltype(&body), kId>::apply     unpacks an argument list and calls the body.
// kId must be a character array with static storage, e.g. `constexpr char kId[] = "getlock";`.
// Bodies without an Environment (somInit, somUninit) are never dispatched.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "som.h"

template <typename F, const char* Id>
struct somStubs;

template <typename R, typename... A, const char* Id>
struct somStubs<R (*)(SOMObject*, Environment*, A...), Id> {
  using Body = R (*)(SOMObject*, Environment*, A...);

  static R dispatch(SOMObject* target, Environment* ev, A... params) {
    void* args[] = {static_cast<void*>(&ev), const_cast<void*>(static_cast<const void*>(&params))...};
    if constexpr (std::is_void_v<R>) {
      somDispatch(target, nullptr, Id, args);
    } else {
      R result{};
      somDispatch(target, &result, Id, args);
      return result;
    }
  }

  static void apply(SOMObject* target, void* result, somMethodProc* body, somArgList args) {
    applyWith(target, result, reinterpret_cast<Body>(body), args, std::index_sequence_for<A...>{});
  }

 private:
  template <size_t... I>
  static void applyWith(SOMObject* target, void* result, Body body, somArgList args,
                        std::index_sequence<I...>) {
    Environment* ev = *static_cast<Environment**>(args[0]);
    if constexpr (std::is_void_v<R>) {
      (void)result;
      body(target, ev, *static_cast<std::remove_reference_t<A>*>(args[I + 1])...);
    } else {
      R value = body(target, ev, *static_cast<std::remove_reference_t<A>*>(args[I + 1])...);
      if (result != nullptr) *static_cast<R*>(result) = value;
    }
  }
};

// Calls the method in the token's slot of the object's method table: through the body for a real
// object, through the dispatch stub for a proxy.
template <typename R, typename... A>
inline R somCall(SOMObject* target, somMToken token, Environment* ev, A... params) {
  using Fn = R (*)(SOMObject*, Environment*, A...);
  return reinterpret_cast<Fn>(somResolve(target, token))(target, ev, params...);
}

#define SOM_METHOD_PROC(fn) reinterpret_cast<somMethodProc*>(fn)
