/*
 * Limits how often each key may act. Take refills and charges a key's bucket under the mutex, and
 * calls Sweep with that lock held once the table is large.
 */
#include "server/RateLimiter.h"

#include <algorithm>
#include <cmath>

namespace server {

int RateLimiter::Take(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (buckets_.size() > 10000 && now - lastSweep_ > std::chrono::seconds(1)) Sweep(now);
    auto [found, added] = buckets_.try_emplace(key, Bucket{burst_, now});
    Bucket& bucket = found->second;
    const double elapsed = std::chrono::duration<double>(now - bucket.at).count();
    bucket.tokens = std::min(burst_, bucket.tokens + std::max(0.0, elapsed) * perSecond_);
    bucket.at = now;
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return 0;
    }
    // With 0.25 tokens and 0.5 per second, 0.75 / 0.5 = 1.5 rounds up to 2 seconds.
    return std::max(1, static_cast<int>(std::ceil((1.0 - bucket.tokens) / perSecond_)));
}

void RateLimiter::Sweep(Clock::time_point now) {
    lastSweep_ = now;
    // An empty bucket is full again after this long, so dropping it changes nothing: Take would
    // recreate it full.
    const double refill = burst_ / perSecond_;
    std::erase_if(buckets_, [&](const auto& entry) {
        return std::chrono::duration<double>(now - entry.second.at).count() >= refill;
    });
}

}  // namespace server
