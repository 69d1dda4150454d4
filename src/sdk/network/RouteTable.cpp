/*
 * Picks the default route's interface out of the routing table's text in one pass, without copying
 * any of it. Each line is cut into fields by a cursor that only moves forward, its numbers are
 * parsed strictly, and the best route so far is kept. The returned name is a view, so the caller's
 * buffer must outlive it.
 */
#include "sdk/network/RouteTable.h"

#include <charconv>
#include <cstddef>
#include <limits>

namespace sdk::network {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

/// The next whitespace-separated field of `line` from `at`, moving `at` past it.
std::string_view NextField(std::string_view line, std::size_t& at) {
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at]))
        ++at;
    // At the end of the line this is an empty view, so a line with too few fields fails in
    // ReadNumber.
    return line.substr(start, at - start);
}

// The whole field must be digits of the base: "0003" in base 16 reads as 3, while "3x", an empty
// field or an overflowing number fails.
bool ReadNumber(std::string_view field, int base, unsigned long& value) {
    if (field.empty()) return false;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
    return error == std::errc() && end == field.data() + field.size();
}

}  // namespace

std::optional<std::string_view> RouteTable::DefaultInterface(std::string_view text) {
    std::optional<std::string_view> best;
    unsigned long bestMetric = std::numeric_limits<unsigned long>::max();
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        std::size_t at = 0;
        std::string_view iface = NextField(line, at);
        std::string_view destination = NextField(line, at);
        NextField(line, at);  // gateway
        std::string_view flagsField = NextField(line, at);
        NextField(line, at);  // reference count
        NextField(line, at);  // use count
        std::string_view metricField = NextField(line, at);

        unsigned long address = 0;
        unsigned long flags = 0;
        unsigned long metric = 0;
        // The header line fails here: its destination is not a hexadecimal number.
        if (iface.empty() || destination.size() != 8 || !ReadNumber(destination, 16, address) ||
            !ReadNumber(flagsField, 16, flags) || !ReadNumber(metricField, 10, metric))
            continue;
        if (address != 0 || (flags & kRouteUp) == 0) continue;
        // The test of best lets in a route whose metric equals the starting maximum. With metrics
        // 600, 100 and 100, the second route wins and the third does not replace it.
        if (!best || metric < bestMetric) {
            best = iface;
            bestMetric = metric;
        }
    }
    return best;
}

}  // namespace sdk::network
