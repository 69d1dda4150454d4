/*
 * Keeps freed coroutine frames in one linked list per 64-byte size class and hands the latest one
 * back first; empty and oversized requests bypass the lists.
 */
#include "engine/core/TaskFrameAllocator.h"

#include <array>
#include <new>

namespace engine {

namespace {
constexpr std::size_t kGranule = 64;
constexpr std::size_t kClasses = 32;  // frames up to 2 KiB are recycled

struct FreeFrame {
    FreeFrame* next;
};

std::array<FreeFrame*, kClasses>& FreeLists() {
    static std::array<FreeFrame*, kClasses> lists{};
    return lists;
}

std::size_t ClassOf(std::size_t bytes) {
    // Rounds up, then counts from zero: 64 bytes give class 0, 65 give 1, 2048 give 31.
    return (bytes + kGranule - 1) / kGranule - 1;
}
}  // namespace

void* TaskFrameAllocator::Allocate(std::size_t bytes) {
    std::size_t cls = ClassOf(bytes);
    if (bytes == 0 || cls >= kClasses) return ::operator new(bytes);
    FreeFrame*& head = FreeLists()[cls];
    if (head != nullptr) {
        FreeFrame* frame = head;
        head = frame->next;
        return frame;
    }
    // Allocates the full class size, so the block fits whichever frame of this class reuses it.
    return ::operator new((cls + 1) * kGranule);
}

void TaskFrameAllocator::Free(void* frame, std::size_t bytes) noexcept {
    std::size_t cls = ClassOf(bytes);
    if (bytes == 0 || cls >= kClasses) {
        ::operator delete(frame);
        return;
    }
    auto* freed = static_cast<FreeFrame*>(frame);
    freed->next = FreeLists()[cls];
    FreeLists()[cls] = freed;
}

}  // namespace engine
