// The size up to which a source is read whole: within its floor and
// ceiling, following the memory the process may use, replaceable by tests.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/source_bound.h"

TEST(SourceBound, StaysBetweenFloorAndCeilingAndCanBeReplaced) {
    const int64_t bound = source_whole_limit();
    EXPECT_GE(bound, SOURCE_WHOLE_FLOOR);
    EXPECT_LE(bound, SOURCE_WHOLE_CEILING);
    const int64_t available = source_memory_available();
    if (available > 0) {
        EXPECT_LE(bound, std::max(SOURCE_WHOLE_FLOOR, available / 8));
    }
    source_set_whole_limit(4096);
    EXPECT_EQ(source_whole_limit(), 4096);
    source_set_whole_limit(0);
    EXPECT_EQ(source_whole_limit(), bound);
}
