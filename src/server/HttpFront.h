#pragma once

#include <httplib.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace server {

/// What one client may take of the server. Every wait has a deadline for the whole of what it
/// waits for, never one that a byte now and then restarts.
struct HttpLimits {
    /// The request line and headers, all of them, from the connection (or its first byte
    /// after an idle wait).
    int headerSeconds = 5;
    /// A body must come at least this fast: its deadline is headerSeconds + length / rate
    /// after its headers (a chunked one counts as mostBodyBytes long).
    std::size_t bodyBytesPerSecond = 64 * 1024;
    /// A kept-alive connection's wait for its next request.
    int idleSeconds = 5;
    /// For the client to take a whole answer.
    int writeSeconds = 10;
    /// Open connections in all, and from one address (IPv6: one /64); past them a new
    /// connection is closed at once.
    std::size_t connections = 512;
    std::size_t connectionsPerAddress = 32;
    std::size_t mostHeaderBytes = 16 * 1024;      // past it: 431
    std::size_t mostBodyBytes = 4 * 1024 * 1024;  // past it: 413, chunked or not
    /// Threads running the route handlers, and the read requests that may wait for one; past
    /// that a request is answered 503 at once.
    int handlerThreads = 16;
    std::size_t waitingRequests = 64;
};

/// An HTTP/1.1 server for clients that may be hostile: one event thread reads and writes every
/// connection under the limits above, and a bounded pool runs the handlers. Its routes take the
/// same httplib::Request and httplib::Response as httplib::Server's, set up by the same names.
/// A request announcing a body it is refused before the body is read gets `Connection: close`,
/// as does an answer whose handler set `Connection: close` or whose content provider failed.
class HttpFront {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    /// The reader hands over the body already read (within the limits) in one piece.
    using HandlerWithContentReader = std::function<void(const httplib::Request&, httplib::Response&,
                                                        const httplib::ContentReader&)>;
    using PreRoutingHandler = std::function<httplib::Server::HandlerResponse(
        const httplib::Request&, httplib::Response&)>;
    using ExceptionHandler =
        std::function<void(const httplib::Request&, httplib::Response&, std::exception_ptr)>;
    using Logger = std::function<void(const httplib::Request&, const httplib::Response&)>;
    /// With the seconds from the request's first byte to its answer being ready.
    using TimedLogger =
        std::function<void(const httplib::Request&, const httplib::Response&, double seconds)>;

    HttpFront();
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    /// Before Bind.
    void set_limits(const HttpLimits& limits);
    void set_payload_max_length(std::size_t bytes);

    /// `pattern` is matched whole (std::regex); its groups land in Request::matches. HEAD is
    /// answered by the GET routes, without the body.
    HttpFront& Get(const std::string& pattern, Handler handler);
    HttpFront& Post(const std::string& pattern, Handler handler);
    HttpFront& Post(const std::string& pattern, HandlerWithContentReader handler);
    HttpFront& Put(const std::string& pattern, Handler handler);
    HttpFront& Put(const std::string& pattern, HandlerWithContentReader handler);
    HttpFront& Delete(const std::string& pattern, Handler handler);
    HttpFront& Options(const std::string& pattern, Handler handler);

    /// On every answer unless the handler set the header itself.
    void set_default_headers(httplib::Headers headers);
    /// For any answer of 400 or more, the front end's own refusals included.
    void set_error_handler(Handler handler);
    /// Runs on the event thread once the headers are in, before the body is read: it must not
    /// block. Handled answers at once (and closes a connection whose body was not read).
    void set_pre_routing_handler(PreRoutingHandler handler);
    void set_post_routing_handler(Handler handler);
    void set_exception_handler(ExceptionHandler handler);
    /// Peers (by their address, IPv4-mapped ones as IPv4) that the per-address cap leaves
    /// alone, counted in all only: proxies carrying many clients, which keep their own limits.
    void set_uncapped_peers(std::function<bool(const std::string& address)> uncapped);
    /// Once per answer, the front end's own refusals included (on the event thread for those).
    void set_logger(Logger logger);
    void set_timed_logger(TimedLogger logger);

    /// The port bound, or -1.
    int bind_to_any_port(const std::string& host);
    bool bind_to_port(const std::string& host, int port);
    /// Serves until stop; false when not bound.
    bool listen_after_bind();
    /// From any thread: stops accepting, closes every connection but those whose answer is
    /// being worked out or written (they close once it is written), and ends listen_after_bind
    /// when they are done (at most the write deadline later).
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
