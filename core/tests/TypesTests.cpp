/*
 * Confirms that the build has 4-byte pointers, targets i386 and does float arithmetic with SSE.
 */
#include "core/Types.h"

#include <gtest/gtest.h>

TEST(Types, BuildIs32BitX86) {
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_EQ(sizeof(std::uintptr_t), 4u);
#if !defined(__i386__)
    ADD_FAILURE() << "not an i386 build";
#endif
#if !defined(__SSE2__) || !defined(__SSE_MATH__)
    ADD_FAILURE() << "float arithmetic must be SSE";
#endif
}
