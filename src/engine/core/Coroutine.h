#pragma once

// The coroutine library types the engine uses, under one name. The compiler's coroutines are the
// same everywhere; only libc++ before 14 keeps these types in <experimental/coroutine>, in
// std::experimental.

#if __has_include(<coroutine>)

#include <coroutine>

namespace engine::coro {
using std::coroutine_handle;
using std::suspend_always;
}  // namespace engine::coro

#else

#include <experimental/coroutine>

// That compiler finds coroutine_traits only in std::experimental here and says so at every
// coroutine; the libc++ that moves it also ships <coroutine>, the branch above.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wdeprecated-experimental-coroutine"
#endif

namespace engine::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
}  // namespace engine::coro

#endif
