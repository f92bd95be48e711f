// The memory line counts what the replaced allocation functions hand out and take back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime.h"

namespace {

TEST(HeapAccounting, LiveBlocksAreCountedWithTheirUsableSize) {
  const std::size_t before = HeapInUse();
  auto block = std::make_unique<char[]>(1000);
  const std::size_t during = HeapInUse();
  EXPECT_GE(during, before + 1000);
  // A usable size may be rounded up past the 1000 bytes asked for, here by less than 100.
  EXPECT_LT(during, before + 1100);
  std::vector<int> numbers(5000);
  EXPECT_GE(HeapInUse(), during + 5000 * sizeof(int));
  numbers = {};
  // Assigning {} empties the vector but can keep its capacity; the block must go before the exact
  // comparison below.
  numbers.shrink_to_fit();
  block.reset();
  EXPECT_EQ(HeapInUse(), before);
}

TEST(HeapAccounting, OverAlignedBlocksAreCountedToo) {
  struct alignas(256) Wide {
    char bytes[512];
  };
  const std::size_t before = HeapInUse();
  // An alignment of 256 is beyond plain operator new's, so this takes the std::align_val_t
  // overload.
  auto wide = std::make_unique<Wide>();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 256, 0u);
  EXPECT_GE(HeapInUse(), before + 512);
  wide.reset();
  EXPECT_EQ(HeapInUse(), before);
}

}  // namespace
