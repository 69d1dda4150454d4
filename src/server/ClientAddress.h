#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
}

namespace server {

/// An IPv4 or IPv6 network. IPv4 ones are kept as their IPv4-mapped IPv6 form (::ffff:a.b.c.d,
/// 96 bits more of prefix), so that a peer the kernel reports either way matches the same one.
struct Cidr {
    std::array<std::uint8_t, 16> bytes{};
    int prefix = 0;  // of the 128 bits
};

/// "192.0.2.0/24", "2001:db8::/32", or one host with no prefix ("127.0.0.1", "::1"). Strict:
/// no spaces, no zone, no leading zeros or sign in the prefix, no bits set past the prefix.
std::optional<Cidr> ParseCidr(std::string_view text);

/// The proxies whose X-Forwarded-For is believed, and the client address that yields.
class TrustedProxies {
public:
    /// False (nothing added) when `cidr` is not one ParseCidr takes.
    bool Add(std::string_view cidr);
    bool Empty() const { return networks_.empty(); }
    /// Whether `address` (a bare IPv4 or IPv6 address) is in one of the networks.
    bool Contains(std::string_view address) const;

    /// The client's address for a request from `peer` that carried the X-Forwarded-For
    /// `headers` (each header's value, in order). From a trusted peer it is the right-most
    /// entry that is not itself a trusted proxy; when every entry is one, the left-most. From
    /// any other peer, and when an entry that would have to be read is not a plain address, it
    /// is the peer. Addresses come back in their one canonical spelling (IPv4-mapped as IPv4).
    std::string ClientAddress(const std::string& peer,
                              const std::vector<std::string_view>& headers) const;
    std::string ClientAddress(const httplib::Request& request) const;

private:
    std::vector<Cidr> networks_;
};

}  // namespace server
