#pragma once

#include <cstddef>

namespace engine {

/// Recycles coroutine frames by size class, so that starting a task in steady play reuses
/// memory instead of allocating. Frames above the largest class use the global heap.
class TaskFrameAllocator {
public:
    static void* Allocate(std::size_t bytes);
    static void Free(void* frame, std::size_t bytes) noexcept;
};

}  // namespace engine
