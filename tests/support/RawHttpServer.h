#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

/// A TCP server on 127.0.0.1 that answers HTTP byte by byte as the test says: headers that
/// never end, an answer trickled or without end, which no HTTP library's server would send.
/// Each connection gets its own thread; the request is read up to the end of its headers and
/// its Content-Length body, then `answer` writes what it likes with Send() until it returns or
/// the server stops.
class RawHttpServer {
public:
    class Connection {
    public:
        /// False once the peer is gone or the server is stopping.
        bool Send(const std::string& bytes);
        /// Sleeps, cut short when the server stops; false then.
        bool Pause(int milliseconds);
        /// The request line, e.g. "POST /v1/sessions HTTP/1.1".
        const std::string& RequestLine() const { return requestLine_; }

    private:
        friend class RawHttpServer;
        int fd_ = -1;
        const std::atomic<bool>* stopping_ = nullptr;
        std::string requestLine_;
    };
    using Answer = std::function<void(Connection&)>;

    explicit RawHttpServer(Answer answer);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    /// Requests taken so far.
    int Requests() const { return requests_; }

private:
    void Serve(int fd);

    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

}  // namespace testing_support
