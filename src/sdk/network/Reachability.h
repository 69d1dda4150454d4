#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sdk/network/ReachabilityKind.h"

namespace sdk::network {

/// The device's reachability report, read from the running Linux system (in a page, from the
/// browser), or forced.
///
/// Reading: the default route that is up in the IPv4 routing table (see RouteTable) names an
/// interface; no such route means not reachable. The interface's kind comes from the
/// interfaces directory (/sys/class/net):
/// - a `wireless` or `phy80211` entry under it: a Wi-Fi link, local area network;
/// - a name starting "ww", or a `device/driver` link whose target's name contains "wwan",
///   "cdc_mbim" or "qmi": mobile broadband, carrier data network;
/// - anything else: a wired link, local area network.
/// IPv6-only routes are not looked at. A read opens two or three small files into fixed
/// buffers and allocates nothing, so it may be called on the main thread every few seconds.
/// Main thread only.
class Reachability {
public:
    /// The forced value when one is set, else a fresh reading of the system.
    static ReachabilityKind Current();
    /// As Current, for onlookers (the page's own display): the listener is not told.
    static ReachabilityKind Peek();
    /// Told every answer of Current that differs from the one before (the first one too),
    /// forced or read, so that a recording keeps what the game saw. Empty: nobody. Setting
    /// one starts afresh.
    static void SetListener(std::function<void(ReachabilityKind)> listener);

    /// From now on Current answers `kind` without reading anything (command line, tests).
    static void Force(ReachabilityKind kind);
    /// Back to reading the system.
    static void ClearForced();

    /// Where the system is read, for tests: the routing table file and the interfaces
    /// directory. ResetSystemPaths returns to /proc/net/route and /sys/class/net.
    static void SetSystemPaths(std::string routeFile, std::string interfacesDir);
    static void ResetSystemPaths();

    /// The kind of the named interface, looked up in the interfaces directory. A name that
    /// cannot be an interface's (empty, longer than 15 characters, holding '/', "." or "..")
    /// is not looked up and counts as a wired link.
    static ReachabilityKind KindOfInterface(std::string_view name);
};

}  // namespace sdk::network
