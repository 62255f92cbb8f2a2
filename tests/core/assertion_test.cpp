#include "core/assertion.h"

#include <gtest/gtest.h>

TEST(Assertion, StopsWithSourceFunctionAndCondition)
{
    EXPECT_DEATH(VANTREL_ASSERT("file_buffer", "get", 1 + 1 == 3),
                 "file_buffer: get: 1 \\+ 1 == 3");
}

// A true condition is tested once, prints nothing and lets the caller go on;
// the macro is one statement, so an unbraced if/else keeps its meaning.
TEST(Assertion, PassesSilentlyWhenTrueAndTestsTheConditionOnce)
{
    int tested = 0;
    bool elseTaken = false;
    testing::internal::CaptureStderr();
    VANTREL_ASSERT("logging", "get", ++tested == 1);
    if (tested == 0)
        VANTREL_ASSERT("logging", "get", false);
    else
        elseTaken = true;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(tested, 1);
    EXPECT_TRUE(elseTaken);
}
