#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"

// The tests' entry: either a child mode that a test started, or the tests.
int main(int argc, char** argv) {
    int status = 0;
    if (kestavo::test::RunChildModeIfAsked(argc, argv, status)) {
        return status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
