#include "http/rate_limiter.hpp"

#include <gtest/gtest.h>

namespace lumabar::server {
namespace {

TEST(RateLimiter, AMinutesWorthAtOnceThenASteadyTrickleForEachAddress) {
    std::int64_t now = 0;
    RateLimiter limiter(6, RateLimiter::minute, [&] { return now; }); // one every 10 s
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(limiter.allow("192.0.2.1")) << i;
    EXPECT_FALSE(limiter.allow("192.0.2.1"));
    EXPECT_TRUE(limiter.allow("192.0.2.2")) << "another address has its own bucket";

    now += 9'999;
    EXPECT_FALSE(limiter.allow("192.0.2.1"));
    now += 1;
    EXPECT_TRUE(limiter.allow("192.0.2.1"));
    EXPECT_FALSE(limiter.allow("192.0.2.1"));

    now += 3'600'000; // a long pause refills the bucket, but never past its size
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(limiter.allow("192.0.2.1")) << i;
    EXPECT_FALSE(limiter.allow("192.0.2.1"));
}

TEST(RateLimiter, ForgettingIdleAddressesKeepsTheBusyOnesLimited) {
    std::int64_t now = 0;
    RateLimiter limiter(2, RateLimiter::minute, [&] { return now; }); // one every 30 s
    for (int i = 0; i < 5000; ++i)
        limiter.allow("idle-" + std::to_string(i));
    EXPECT_TRUE(limiter.allow("busy"));
    EXPECT_TRUE(limiter.allow("busy"));
    now += 30'000; // the idle buckets are full again and may be dropped; "busy" holds one
    for (int i = 0; i < 5000; ++i)
        limiter.allow("other-" + std::to_string(i));
    EXPECT_TRUE(limiter.allow("busy"));
    EXPECT_FALSE(limiter.allow("busy"));
}

} // namespace
} // namespace lumabar::server
