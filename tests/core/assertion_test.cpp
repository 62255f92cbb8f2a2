#include "core/assertion.h"

#include <gtest/gtest.h>

TEST(Assertion, StopsWithSourceFunctionAndCondition)
{
    EXPECT_DEATH(VANTREL_ASSERT("file_buffer", "get", 1 + 1 == 3),
                 "file_buffer: get: 1 \\+ 1 == 3");
}

TEST(Assertion, PassesSilentlyWhenTrue)
{
    VANTREL_ASSERT("logging", "get", 2 > 1);
}
