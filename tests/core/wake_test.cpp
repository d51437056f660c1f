/*
 * Checks the slot that holds the callback for waking the UI: empty, replaced, copied and used from
 * several threads. Copies share one callback, so whoever holds a copy reaches the one set last.
 */
#include "core/wake.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tavro;

TEST(WakeSlot, EmptySlotDoesNothingAndReplacementReleasesOldCallback) {
    WakeSlot slot;
    wake_ui(slot);  // nothing held: returns at once
    EXPECT_FALSE(slot.has_callback());

    auto context = std::make_shared<int>(0);
    set_repaint_callback(slot, [context] { ++*context; });
    // One reference here and one in the stored callback, which makes the release below visible as
    // a drop to 1.
    EXPECT_EQ(context.use_count(), 2);
    wake_ui(slot);
    EXPECT_EQ(*context, 1);

    int second = 0;
    set_repaint_callback(slot, [&second] { ++second; });
    EXPECT_EQ(context.use_count(), 1);  // old callback destroyed
    WakeSlot copy = slot;               // a copy shares the slot
    wake_ui(copy);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(*context, 1);
}

TEST(WakeSlot, CallableFromManyThreads) {
    WakeSlot slot;
    std::atomic<int> n{0};
    slot.set([&n] { ++n; });
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([slot] {
            // Each thread has its own copy of the slot, yet 8 * 100 calls reach the one counter,
            // which is atomic because the callbacks may overlap.
            for (int j = 0; j < 100; ++j) wake_ui(slot);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(n.load(), 800);
}
