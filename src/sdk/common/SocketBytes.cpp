#include "sdk/common/SocketBytes.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
// The kernel's own tcp_info: the C library's lacks the byte counts. Kept apart from
// <netinet/tcp.h>, whose struct of the same name it would clash with.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#endif

namespace sdk {

std::optional<std::uint64_t> ReceivedBytes(int socket) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return std::nullopt;
    return info.tcpi_bytes_received;
#else
    (void)socket;
    return std::nullopt;
#endif
}

}  // namespace sdk
