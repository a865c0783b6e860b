// The one-slot try-lock: taken without waiting, released exactly once by its holder.
#include "clipboard-host/core/single_slot.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace clipboard_host::core {
namespace {

TEST(SingleSlot, HoldsOneSlotUntilItsHolderLetsGo) {
  single_slot one;
  {
    auto held = one.try_take();
    ASSERT_TRUE(held);
    EXPECT_FALSE(one.try_take());
    // Handing the slot on does not release it; only its last holder does, once.
    auto handed_on = std::move(*held);
    held.reset();
    EXPECT_FALSE(one.try_take());
  }
  auto again = one.try_take();
  EXPECT_TRUE(again);
  EXPECT_FALSE(one.try_take());
}

}  // namespace
}  // namespace clipboard_host::core
