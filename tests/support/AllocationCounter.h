#pragma once

namespace testing_support {

/// Heap operations made so far by the calling thread (the frame's thread, where tests and
/// benchmarks ask): every malloc, calloc, realloc, aligned allocation and free of a non-null
/// pointer, whoever calls it (our code, the C++ library's operator new and delete, SDL, FreeType,
/// Box2D). Tests and benchmarks read it before and after a window of steady frames; background
/// workers such as the store's writer thread count on their own. Under AddressSanitizer, which
/// owns malloc itself, only operator new is counted.
long AllocationCount();

}  // namespace testing_support
