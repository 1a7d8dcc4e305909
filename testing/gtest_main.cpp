/*
 * Enters the test root before GoogleTest starts, then runs the tests.
 */
#include <gtest/gtest.h>

#include "testing/temp_dir/test_root.h"

int main(int argc, char** argv) {
    testkit::enterTestRoot();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
