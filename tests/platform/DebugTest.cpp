/*
 * Checks that debug output is captured in order and formatted, and that aligned allocation keeps
 * its promise.
 */
#include <gtest/gtest.h>

#include "platform/Debug.h"
#include "platform/Memory.h"

#include <cstdint>

TEST(PlatformDebug, CapturesOutputForTests) {
    platform::headless::ClearDebugLog();
    platform::DebugOutput("one\n");
    platform::DebugPrintf("physics size: %i\n", 42);
    EXPECT_EQ(platform::headless::DebugLog(), "one\nphysics size: 42\n");
    platform::headless::ClearDebugLog();
    EXPECT_TRUE(platform::headless::DebugLog().empty());
}

TEST(PlatformMemory, AlignedAllocationHonoursAlignment) {
    // 100 is no multiple of 16, 64 or 4096, so the alignment cannot come from the size.
    for (std::size_t align : {4u, 16u, 64u, 4096u}) {
        void* p = platform::AlignedAlloc(100, align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
        platform::AlignedFree(p);
    }
}
