// The one-slot gate: taken without waiting, released exactly once by its holder.
#include "clipboard-host/core/single_slot_gate.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace clipboard_host::core {
namespace {

TEST(SingleSlotGate, HoldsOneSlotUntilItsHolderLetsGo) {
  single_slot_gate gate;
  {
    auto held = gate.try_take();
    ASSERT_TRUE(held);
    EXPECT_FALSE(gate.try_take());
    // Handing the slot on does not release it; only its last holder does, once.
    auto handed_on = std::move(*held);
    held.reset();
    EXPECT_FALSE(gate.try_take());
  }
  auto again = gate.try_take();
  EXPECT_TRUE(again);
  EXPECT_FALSE(gate.try_take());
}

}  // namespace
}  // namespace clipboard_host::core
