// Counts the heap operations of the program it is linked into. glibc's allocator is reached
// through its __libc_* entry points, so wrapping malloc and friends here catches the C
// libraries too (SDL's surfaces and command buffers, FreeType), not only operator new.

#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define DROP_ELEVEN_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DROP_ELEVEN_COUNT_MALLOC 0
#endif
#endif
#if !defined(DROP_ELEVEN_COUNT_MALLOC) && defined(__GLIBC__)
#define DROP_ELEVEN_COUNT_MALLOC 1
#endif
#if !defined(DROP_ELEVEN_COUNT_MALLOC)
#define DROP_ELEVEN_COUNT_MALLOC 0
#endif

namespace {
// One count per thread, constant-initialised (no guard, no allocation to reach it), so counting
// is safe from the very first allocation of the process and from any thread. Per thread, so the
// store's background writer (or any other worker) finishing a save while a test counts steady
// frames is not taken for an allocation of the frame.
thread_local long operations = 0;

void Count() {
    ++operations;
}
}  // namespace

namespace testing_support {
long AllocationCount() {
    return operations;
}
}  // namespace testing_support

#if DROP_ELEVEN_COUNT_MALLOC

// glibc's allocator itself; none of these calls back into the wrappers below, so nothing recurses.
extern "C" {
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* memory, std::size_t bytes);
void* __libc_memalign(std::size_t alignment, std::size_t bytes);
void __libc_free(void* memory);

void* malloc(std::size_t bytes) {
    Count();
    return __libc_malloc(bytes);
}
void* calloc(std::size_t count, std::size_t bytes) {
    Count();
    return __libc_calloc(count, bytes);
}
void* realloc(void* memory, std::size_t bytes) {
    Count();
    return __libc_realloc(memory, bytes);
}
void free(void* memory) {
    if (memory == nullptr) return;
    Count();
    __libc_free(memory);
}
void* memalign(std::size_t alignment, std::size_t bytes) {
    Count();
    return __libc_memalign(alignment, bytes);
}
void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
    Count();
    return __libc_memalign(alignment, bytes);
}
int posix_memalign(void** memory, std::size_t alignment, std::size_t bytes) {
    // The checks glibc makes, which __libc_memalign leaves to its callers.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    Count();
    void* made = __libc_memalign(alignment, bytes);
    if (made == nullptr) return 12;  // ENOMEM
    *memory = made;
    return 0;
}
}

#else

// Without our own malloc, operator new is what can be counted. Every form pairs malloc with
// free, which g++ cannot see through. The nothrow forms matter: the library uses them
// (std::stable_sort's buffer), and they must meet this delete.
namespace {
void* Counted(std::size_t bytes) noexcept {
    Count();
    return std::malloc(bytes == 0 ? 1 : bytes);
}
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t bytes) {
    if (void* memory = Counted(bytes)) return memory;
    throw std::bad_alloc();
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return Counted(bytes);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
#pragma GCC diagnostic pop

#endif
