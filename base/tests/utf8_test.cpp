#include "base/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, AcceptsWellFormedAndSanitizesIllFormed) {
    EXPECT_TRUE(base::isValidUtf8("\xF0\x9F\x94\x91"));
    EXPECT_TRUE(base::isValidUtf8("\xEF\xBF\xBF"));
    EXPECT_FALSE(base::isValidUtf8("\xF0\x9F\x94"));
    EXPECT_EQ(base::sanitizeUtf8("a\xED\xA0\x80"
                                 "b"),
              "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
}

}  // namespace
