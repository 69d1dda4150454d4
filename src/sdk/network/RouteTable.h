#pragma once

#include <optional>
#include <string_view>

namespace sdk::network {

/// Reads the text of the kernel's IPv4 routing table (/proc/net/route): a header line, then
/// one line per route of whitespace-separated fields, the interface first, then the
/// destination and the gateway in hexadecimal, the flags in hexadecimal, the reference count,
/// the use count, the metric, the mask, ...
class RouteTable {
public:
    /// Bit of the flags field set on a route that is up.
    static constexpr unsigned kRouteUp = 0x0001;

    /// The interface of the default route (destination 00000000) that is up; with several,
    /// the one of the lowest metric, the first of them on a tie. Empty when there is none.
    /// The view points into `text`. Lines that do not read as a route are skipped.
    static std::optional<std::string_view> DefaultInterface(std::string_view text);
};

}  // namespace sdk::network
