// Replaces the global allocation functions so that the usable size of every live block is
// counted; HeapInUse reports the total. Exhausted memory ends the run with its report.
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

#include "HeapAccounting.h"
#include "Runtime.h"

namespace {

// The atomic has a constant initial value, so the count is ready before other static constructors
// allocate.
struct HeapCount {
  std::atomic<std::size_t> inUse{0};
  std::size_t beforeStartup = 0;  // what libraries allocated for themselves before the start
};
HeapCount heap;

// The common path of the new operators. It never returns null, because OutOfMemoryError does not
// return.
void* Allocate(std::size_t size, std::size_t alignment) {
  // malloc(0) may return null, which would be taken for exhausted memory, while operator new must
  // give a real pointer even for size 0.
  if (size == 0) size = 1;
  void* block = nullptr;
  // malloc already meets alignments up to max_align_t. Larger ones need posix_memalign, whose
  // blocks std::free also accepts, so Release need not tell them apart.
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else if (posix_memalign(&block, alignment, size) != 0) {
    block = nullptr;
  }
  if (block == nullptr) OutOfMemoryError();
  // Counts the usable size, which can exceed the request; Release subtracts the same measure, so
  // the two balance. Relaxed order is enough because the counter guards no other data.
  heap.inUse.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  // The size must be read before the block is freed; afterwards the pointer may no longer be
  // queried.
  heap.inUse.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

// Covers blocks from the operators below; memory taken directly with malloc is not counted.
std::size_t HeapInUse() {
  const std::size_t total = heap.inUse.load(std::memory_order_relaxed);
  // Blocks from before the start may be freed later. With 1000 bytes at the start and 900 now, the
  // unsigned difference would wrap, so 0 is returned.
  return total > heap.beforeStartup ? total - heap.beforeStartup : 0;
}

// Takes the present total as the baseline that HeapInUse subtracts; another call would move it.
void MarkHeapStartup() { heap.beforeStartup = heap.inUse.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return Allocate(size, kPlain); }
void* operator new[](std::size_t size) { return Allocate(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return Allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return Allocate(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(align));
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
// The size and alignment passed to the delete forms are ignored, since the allocator itself knows
// the block's size.
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(block);
}
