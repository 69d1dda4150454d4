#pragma once

namespace testing_support {

/// Heap allocations made by this program so far: every form of operator new counts. Tests and
/// benchmarks read it before and after a window of steady frames.
long AllocationCount();

}  // namespace testing_support
