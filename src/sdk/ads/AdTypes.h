#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sdk::ads {

/// Why a load or a show failed.
struct AdError {
    int code = 0;
    std::string message;
};

/// Error codes of this stand-in.
inline constexpr int kErrorInvalidRequest = 1;  // the unit identifier has the wrong form
inline constexpr int kErrorNetwork = 2;         // the device is not reachable
inline constexpr int kErrorNotReady = 3;  // shown while not loaded, already shown or destroyed
inline constexpr int kErrorNotInitialized = 4;  // loaded before MobileAds::Initialize

/// What an impression earned, reported by the paid event.
struct AdValue {
    std::int64_t valueMicros = 0;
    std::string currencyCode;
};

/// The reward a rewarded ad grants once watched.
struct Reward {
    std::string type;
    double amount = 0.0;
};

/// What initialisation reports (nothing the game reads).
struct InitializationStatus {};

/// An ad request. This stand-in takes no keywords or extras, so every request is empty.
class AdRequest {};

/// The network's standard banner size, in density-independent pixels.
struct AdSize {
    int width = 320;
    int height = 50;
    static AdSize Banner() { return {}; }
};

enum class AdPosition { Top, Bottom };

/// A list of handlers raised in subscription order; `+=` adds one. Raised by the SDK on the
/// main thread only.
template <class... Args>
class AdEvent {
public:
    AdEvent& operator+=(std::function<void(Args...)> handler) {
        handlers_.push_back(std::move(handler));
        return *this;
    }
    std::size_t Count() const { return handlers_.size(); }
    void Raise(const Args&... args) const {
        // Over a copy: a handler may destroy the ad that owns this event.
        const auto snapshot = handlers_;
        for (const auto& handler : snapshot) {
            if (handler) handler(args...);
        }
    }

private:
    std::vector<std::function<void(Args...)>> handlers_;
};

}  // namespace sdk::ads
