// The token buckets behind the server's limits: a burst, then a steady rate, whatever the idle
// time before.
#include "server/RateLimiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using server::RateLimiter;
using namespace std::chrono_literals;

// How many of `tries` takes at `at` went through.
int Taken(RateLimiter& limits, const std::string& key, RateLimiter::Clock::time_point at,
          int tries) {
    int taken = 0;
    for (int i = 0; i < tries; ++i)
        taken += limits.Take(key, at) == 0;
    return taken;
}

TEST(RateLimiter, ABurstThenTheRateAndNeverMoreThanTheBurstAfterAnIdleHour) {
    RateLimiter limits(5, 0.5);  // 5 at once, then one every 2 s
    const auto start = RateLimiter::Clock::now();
    EXPECT_EQ(Taken(limits, "a", start, 10), 5) << "the burst";
    EXPECT_EQ(limits.Take("a", start), 2) << "the wait for the next token, in whole seconds";
    EXPECT_EQ(Taken(limits, "b", start, 10), 5) << "each key has a bucket of its own";
    EXPECT_EQ(Taken(limits, "a", start + 2s, 10), 1) << "the rate";
    EXPECT_EQ(Taken(limits, "a", start + 1h, 100), 5) << "an idle hour fills the burst, no more";
    EXPECT_EQ(Taken(limits, "a", start + 1h + 1s, 10), 0) << "half a token";
    EXPECT_EQ(Taken(limits, "a", start - 1h, 10), 0) << "a clock going back gives nothing";
}

}  // namespace
