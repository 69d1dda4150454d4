#pragma once

/// Heap allocations made by this benchmark program so far (every operator new counts).
long BenchAllocations();
