#pragma once

#include <cstdint>
#include <optional>

namespace sdk {

/// The bytes a connected TCP socket has taken in so far, headers and all, as the kernel counts
/// them; empty when it cannot say (not a TCP socket, or a system without the count).
std::optional<std::uint64_t> ReceivedBytes(int socket);

}  // namespace sdk
