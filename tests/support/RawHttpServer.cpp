#include "support/RawHttpServer.h"

// Natively only: the browser build has no sockets to listen on.
#ifndef __EMSCRIPTEN__

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace testing_support {

bool RawHttpServer::Connection::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (stopping_->load()) return false;
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        const ssize_t wrote =
            ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote <= 0) {
            if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return false;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool RawHttpServer::Connection::Pause(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping_->load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stopping_->load();
}

RawHttpServer::RawHttpServer(Answer answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
        while (!stopping_) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) connections_.emplace_back([this, fd] { Serve(fd); });
        }
    });
}

RawHttpServer::~RawHttpServer() {
    stopping_ = true;
    acceptor_.join();
    for (std::thread& connection : connections_)
        connection.join();
    ::close(listener_);
}

void RawHttpServer::Serve(int fd) {
    // The request: headers, then as much body as its Content-Length says.
    std::string request;
    std::size_t headersEnd = std::string::npos;
    std::size_t wanted = 0;
    char buffer[4096];
    while (!stopping_) {
        if (headersEnd != std::string::npos && request.size() >= headersEnd + 4 + wanted) break;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
        if (headersEnd == std::string::npos &&
            (headersEnd = request.find("\r\n\r\n")) != std::string::npos) {
            const std::size_t at = request.find("Content-Length: ");
            if (at != std::string::npos && at < headersEnd)
                wanted = std::strtoul(request.c_str() + at + 16, nullptr, 10);
        }
    }
    if (headersEnd != std::string::npos && !stopping_) {
        ++requests_;
        Connection connection;
        connection.fd_ = fd;
        connection.stopping_ = &stopping_;
        connection.requestLine_ = request.substr(0, request.find("\r\n"));
        answer_(connection);
    }
    ::close(fd);
}

}  // namespace testing_support

#endif
