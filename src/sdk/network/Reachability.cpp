/*
 * Works out how the device is connected by asking, in order, a forced value, the browser and the
 * Linux routing table, then judging the default route's interface by its directory entries.
 * Current wraps Peek and adds the telling of the listener, so the two cannot disagree on an
 * answer. The settings, the listener and the text buffers are shared by the whole file without a
 * lock, and each new reading overwrites the buffers.
 */
#include "sdk/network/Reachability.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "engine/platform/Browser.h"
#include "sdk/network/RouteTable.h"

namespace sdk::network {

namespace {

constexpr std::size_t kMaxInterfaceName = 15;  // the kernel's limit, without the terminator

std::optional<ReachabilityKind> forced;
std::function<void(ReachabilityKind)> listener;
// Empty means nothing has been told yet. An empty optional differs from every kind, which is how
// the first answer reaches a new listener.
std::optional<ReachabilityKind> lastTold;
std::string routeFile = "/proc/net/route";
std::string interfacesDir = "/sys/class/net";

// Fixed buffers so a reading allocates nothing. A routing table longer than the buffer is
// read up to it: the routes past it are not seen.
std::array<char, 16384> routeText;
std::array<char, 4096> pathText;
std::array<char, 4096> linkText;

/// Writes interfacesDir/name/leaf into pathText; false when it does not fit.
bool MakePath(std::string_view name, const char* leaf) {
    int written =
        std::snprintf(pathText.data(), pathText.size(), "%s/%.*s/%s", interfacesDir.c_str(),
                      static_cast<int>(name.size()), name.data(), leaf);
    // snprintf returns the length the full path needs, so a result equal to the buffer's size
    // already means it was cut short.
    return written > 0 && static_cast<std::size_t>(written) < pathText.size();
}

bool Exists(std::string_view name, const char* leaf) {
    return MakePath(name, leaf) && ::access(pathText.data(), F_OK) == 0;
}

/// The last component of the target of interfacesDir/name/device/driver, empty when none.
std::string_view DriverName(std::string_view name) {
    if (!MakePath(name, "device/driver")) return {};
    ssize_t length = ::readlink(pathText.data(), linkText.data(), linkText.size());
    // readlink truncates without an error and writes no terminator: a length that fills the buffer
    // may be a cut target, so it counts as no driver.
    if (length <= 0 || static_cast<std::size_t>(length) >= linkText.size()) return {};
    std::string_view target(linkText.data(), static_cast<std::size_t>(length));
    std::size_t slash = target.rfind('/');
    return slash == std::string_view::npos ? target : target.substr(slash + 1);
}

bool IsInterfaceName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxInterfaceName &&
           name.find('/') == std::string_view::npos && name != "." && name != "..";
}

std::string_view ReadRouteText() {
    int file = ::open(routeFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return {};
    std::size_t filled = 0;
    // One read may return less than the whole table, so reading goes on until the end, an error or
    // a full buffer. What arrived before an error is kept.
    while (filled < routeText.size()) {
        ssize_t got = ::read(file, routeText.data() + filled, routeText.size() - filled);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(file);
    return std::string_view(routeText.data(), filled);
}

}  // namespace

ReachabilityKind Reachability::Current() {
    const ReachabilityKind answer = Peek();
    if (listener && lastTold != answer) {
        // Recorded before the call, so a listener that itself calls Current and gets the same
        // answer is not told again.
        lastTold = answer;
        listener(answer);
    }
    return answer;
}

void Reachability::SetListener(std::function<void(ReachabilityKind)> told) {
    listener = std::move(told);
    lastTold.reset();
}

ReachabilityKind Reachability::Peek() {
    if (forced) return *forced;
    // A page has no routing table to read; its browser tells.
    switch (engine::browser::CurrentConnection()) {
        case engine::browser::Connection::Offline:
            return ReachabilityKind::NotReachable;
        case engine::browser::Connection::MobileData:
            return ReachabilityKind::CarrierData;
        case engine::browser::Connection::OtherLink:
            return ReachabilityKind::LocalArea;
        case engine::browser::Connection::Unknown:
            break;
    }
    // The view points into routeText. KindOfInterface writes only pathText and linkText, so the
    // name stays intact while it is looked up. A routing file that cannot be opened gives empty
    // text and so NotReachable.
    std::optional<std::string_view> iface = RouteTable::DefaultInterface(ReadRouteText());
    if (!iface) return ReachabilityKind::NotReachable;
    return KindOfInterface(*iface);
}

void Reachability::Force(ReachabilityKind kind) {
    forced = kind;
}

void Reachability::ClearForced() {
    forced.reset();
}

void Reachability::SetSystemPaths(std::string route, std::string interfaces) {
    routeFile = std::move(route);
    interfacesDir = std::move(interfaces);
}

void Reachability::ResetSystemPaths() {
    SetSystemPaths("/proc/net/route", "/sys/class/net");
}

ReachabilityKind Reachability::KindOfInterface(std::string_view name) {
    if (!IsInterfaceName(name)) return ReachabilityKind::LocalArea;
    // Asked before the name and driver tests, so a Wi-Fi interface stays LocalArea even when its
    // name starts with "ww".
    if (Exists(name, "wireless") || Exists(name, "phy80211")) return ReachabilityKind::LocalArea;
    if (name.starts_with("ww")) return ReachabilityKind::CarrierData;
    std::string_view driver = DriverName(name);
    // Matched anywhere in the driver's name: a link ending in "/qmi_wwan" gives "qmi_wwan", which
    // counts as mobile.
    for (std::string_view mobile : {"wwan", "cdc_mbim", "qmi"}) {
        if (driver.find(mobile) != std::string_view::npos) return ReachabilityKind::CarrierData;
    }
    return ReachabilityKind::LocalArea;
}

}  // namespace sdk::network
