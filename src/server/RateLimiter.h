#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

/// One token bucket per key: `burst` requests at once, refilled at `perSecond`. Keys idle long
/// enough to be full again are dropped, so the table stays bounded by the active ones.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double burst, double perSecond) : burst_(burst), perSecond_(perSecond) {}

    /// 0 when `key` may go now (a token is taken); else the whole seconds to wait.
    int Take(const std::string& key, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    void Sweep(Clock::time_point now);

    double burst_;
    double perSecond_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    Clock::time_point lastSweep_{};
};

}  // namespace server
