// The one-slot reader gate: taken without waiting, released exactly once by its holder.
#include "clipboard-host/messages/wechat_notifications_gate.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace clipboard_host::messages {
namespace {

TEST(ReaderGate, HoldsOneSlotUntilItsHolderLetsGo) {
  reader_gate gate;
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
}  // namespace clipboard_host::messages
