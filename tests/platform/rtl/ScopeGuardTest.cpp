/*
 * Runs clean-up code from a guard's destructor and counts the runs, on the normal path, during
 * unwinding, after Dismiss() and after RunNow().
 */
#include "platform/rtl/ScopeGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ScopeGuard, CleansUpOnceOnTheNormalPathAndWhenAnExceptionLeaves) {
    int runs = 0;
    {
        const rtl::TScopeGuard guard([&] { ++runs; });
    }
    EXPECT_EQ(runs, 1);
    try {
        const rtl::TScopeGuard guard([&] { ++runs; });
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(runs, 2);
}

TEST(ScopeGuard, AFailingCleanUpLeavesTheFirstExceptionAlone) {
    try {
        // This throws while the first exception unwinds the stack. If it left the destructor
        // there, std::terminate would end the program.
        const rtl::TScopeGuard guard([] { throw std::logic_error("clean-up failed"); });
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "work failed");
    }
}

TEST(ScopeGuard, DismissedItDoesNothingAndRunNowLetsItsExceptionOutOnce) {
    int runs = 0;
    {
        rtl::TScopeGuard guard([&] { ++runs; });
        guard.Dismiss();
    }
    EXPECT_EQ(runs, 0);
    try {
        rtl::TScopeGuard guard([&] {
            ++runs;
            throw std::logic_error("clean-up failed");
        });
        guard.RunNow();
        ADD_FAILURE() << "the clean-up's exception was swallowed";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "clean-up failed");
    }
    // One run, not two: RunNow() disarms the guard even when the clean-up throws, so the
    // destructor does not repeat it.
    EXPECT_EQ(runs, 1);
}

}  // namespace
