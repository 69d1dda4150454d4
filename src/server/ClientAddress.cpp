/*
 * Decides which address a request counts as coming from when it may have passed through known
 * proxies. Addresses and networks are all brought to one 16-byte form, so a single bitwise
 * comparison serves IPv4 and IPv6. Add fills the list of proxy networks, and ClientAddress then
 * walks the forwarding headers backwards from the connected peer for as long as the hops fall in
 * that list. Whenever the headers cannot be relied on, the answer falls back to the peer's own
 * address.
 */
#include "server/ClientAddress.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>

#include <cstring>

namespace server {

namespace {
// More hops than any real chain of proxies; past them the header is not believed.
constexpr std::size_t kMostHops = 32;

// A bare address as 16 bytes, IPv4 as IPv4-mapped IPv6.
std::optional<std::array<std::uint8_t, 16>> ParseAddress(std::string_view text) {
    // inet_pton wants a terminated string; the longest textual IPv6 address is 45 characters.
    char buffer[INET6_ADDRSTRLEN + 1];
    if (text.empty() || text.size() >= sizeof buffer) return std::nullopt;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    std::array<std::uint8_t, 16> bytes{};
    in_addr v4{};
    if (inet_pton(AF_INET, buffer, &v4) == 1) {
        // Ten zero bytes, two of 0xff, then the four IPv4 bytes in network order.
        bytes[10] = bytes[11] = 0xff;
        std::memcpy(bytes.data() + 12, &v4, 4);
        return bytes;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, buffer, &v6) != 1) return std::nullopt;
    std::memcpy(bytes.data(), v6.s6_addr, 16);
    return bytes;
}

bool IsMappedV4(const std::array<std::uint8_t, 16>& bytes) {
    for (int i = 0; i < 10; ++i)
        if (bytes[i] != 0) return false;
    return bytes[10] == 0xff && bytes[11] == 0xff;
}

std::string Spelled(const std::array<std::uint8_t, 16>& bytes) {
    char text[INET6_ADDRSTRLEN];
    // A mapped address is written as plain IPv4, so a client has one spelling whether its address
    // arrived as IPv4 or in the mapped IPv6 form.
    if (IsMappedV4(bytes))
        return inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text) ? text : "";
    return inet_ntop(AF_INET6, bytes.data(), text, sizeof text) ? text : "";
}

// Compares the first prefix bits, highest bit of each byte first: bit 9 is byte 1 under mask 0x40.
// A prefix of 0 compares nothing and matches every address.
bool InNetwork(const std::array<std::uint8_t, 16>& bytes, const Cidr& network) {
    for (int bit = 0; bit < network.prefix; ++bit) {
        const int byte = bit / 8;
        const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
        if ((bytes[byte] & mask) != (network.bytes[byte] & mask)) return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}
}  // namespace

std::optional<Cidr> ParseCidr(std::string_view text) {
    const std::size_t slash = text.find('/');
    const auto address = ParseAddress(text.substr(0, slash));
    if (!address) return std::nullopt;
    const bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
    // Without a slash all 128 bits count, so the text names a single address.
    Cidr cidr{*address, 128};
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        // At most three digits keep the number below 1000, so it cannot overflow. A leading zero
        // is refused, as in "/08", but "/0" is allowed.
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
            return std::nullopt;
        int prefix = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            prefix = prefix * 10 + (c - '0');
        }
        if (prefix > (v4 ? 32 : 128)) return std::nullopt;
        // IPv4 bits start after the 96 bits of the mapped form, so an IPv4 "/8" is kept as 104 and
        // "/0" as 96, which still matches IPv4 addresses only.
        cidr.prefix = v4 ? 96 + prefix : prefix;
    }
    // Bits past the prefix most likely mean a mistyped network: refused rather than guessed.
    for (int bit = cidr.prefix; bit < 128; ++bit)
        if (cidr.bytes[bit / 8] & (0x80u >> (bit % 8))) return std::nullopt;
    return cidr;
}

bool TrustedProxies::Add(std::string_view cidr) {
    const auto parsed = ParseCidr(cidr);
    if (parsed) networks_.push_back(*parsed);
    return parsed.has_value();
}

bool TrustedProxies::Contains(std::string_view address) const {
    const auto bytes = ParseAddress(address);
    if (!bytes) return false;
    for (const Cidr& network : networks_)
        if (InNetwork(*bytes, network)) return true;
    return false;
}

std::string TrustedProxies::ClientAddress(const std::string& peer,
                                          const std::vector<std::string_view>& headers) const {
    const auto peerBytes = ParseAddress(peer);
    const std::string peerText = peerBytes ? Spelled(*peerBytes) : peer;
    // Headers count only when the peer is in a listed network, since anyone else could have
    // written them.
    if (headers.empty() || !peerBytes || !Contains(peer)) return peerText;
    // Right to left: each trusted hop vouches for the entry before it; the first entry no
    // proxy of ours sent is the client. Entries left of it are the client's own word, unread.
    std::string leftmost;
    std::size_t hops = 0;
    // Several header lines are read as one list, the last line first, because each proxy adds its
    // entry at the end.
    for (auto header = headers.rbegin(); header != headers.rend(); ++header) {
        std::string_view rest = *header;
        for (;;) {
            const std::size_t comma = rest.rfind(',');
            const std::string_view entry =
                Trimmed(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
            const auto bytes = ParseAddress(entry);
            // One unreadable entry, even an empty one between commas, discards the whole chain in
            // favour of the peer. The count runs across all headers, so the 33rd hop also ends
            // here.
            if (!bytes || ++hops > kMostHops) return peerText;
            bool trusted = false;
            for (const Cidr& network : networks_)
                trusted = trusted || InNetwork(*bytes, network);
            // With the entries "x, c, p" and only p in a listed network, p is passed over, c is
            // returned and x is never looked at.
            if (!trusted) return Spelled(*bytes);
            leftmost = Spelled(*bytes);
            if (comma == std::string_view::npos) break;
            rest = rest.substr(0, comma);
        }
    }
    // Every hop was in a listed network, so the farthest one stands for the client.
    return leftmost;
}

std::string TrustedProxies::ClientAddress(const httplib::Request& request) const {
    // With no proxies listed the headers are not looked up, and the peer's address is returned
    // exactly as the library spells it.
    if (networks_.empty()) return request.remote_addr;
    std::vector<std::string_view> headers;
    const auto range = request.headers.equal_range("X-Forwarded-For");
    for (auto header = range.first; header != range.second; ++header)
        headers.emplace_back(header->second);
    return ClientAddress(request.remote_addr, headers);
}

}  // namespace server
