#pragma once

namespace testing_support {

/// Heap operations made by this program so far, on any thread: every malloc, calloc, realloc,
/// aligned allocation and free of a non-null pointer, whoever calls it (our code, the C++
/// library's operator new and delete, SDL, FreeType, Box2D). Tests and benchmarks read it before
/// and after a window of steady frames. Under AddressSanitizer, which owns malloc itself, only
/// operator new is counted.
long AllocationCount();

}  // namespace testing_support
