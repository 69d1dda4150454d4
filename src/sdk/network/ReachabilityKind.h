#pragma once

namespace sdk::network {

/// How the device reaches the internet, as the system reports it.
enum class ReachabilityKind {
    NotReachable,
    /// Through the carrier's mobile data network.
    CarrierData,
    /// Through a local area network: Wi-Fi or a wired link.
    LocalArea,
};

}  // namespace sdk::network
