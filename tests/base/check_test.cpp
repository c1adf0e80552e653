/*
 * Lets failing checks end a child process through death tests and matches what the child prints to
 * stderr, with and without a log hook.
 */
#include "base/check.h"

#include <gtest/gtest.h>

#include <string>

namespace oxle::base {
namespace {

// At namespace scope, so the hook's lambda can count with an empty capture list.
int gLogged = 0;

TEST(CheckDeathTest, StopsWithItsMessageInEveryBuild) {
    OXLE_CHECK(1 + 1 == 2, "arithmetic");  // a kept invariant does nothing
    EXPECT_DEATH(OXLE_CHECK(1 + 1 == 3, "the sum is off"),
                 "check failed: the sum is off \\(.*check_test.cpp:[0-9]+\\)");
}

TEST(CheckDeathTest, WritesToTheLogHookBeforeStopping) {
    EXPECT_DEATH(
        {
            setCheckLog([](std::string_view line) {
                ++gLogged;
                // A string_view need not end in a null byte, so its length goes along.
                std::fprintf(stderr, "hooked: %.*s\n", static_cast<int>(line.size()), line.data());
            });
            OXLE_CHECK(false, "depth below zero");
        },
        "hooked: check failed: depth below zero");
    setCheckLog(nullptr);
    EXPECT_EQ(gLogged, 0);  // the hook ran in the child only
}

}  // namespace
}  // namespace oxle::base
