/*
 * Serves HTTP/1.x over Boost.Asio and Beast while giving the registered handlers httplib's request
 * and response objects. One thread runs the event loop, which accepts, reads and writes; a
 * HandlerPool thread works out a routed answer and posts it back to the loop. A Connection goes
 * from ReadHeader through OnHeader and, with a body, ReadBody to Dispatch and Write, then to
 * WaitForNext or Linger. Limits, routes and callbacks are read without a lock, so set them before
 * listen_after_bind, which needs a successful bind first. Connection counts are shared under
 * countMutex.
 */
#include "server/HttpFront.h"

// Boost 1.74's coroutine header uses std::exchange without including it.
#include <utility>

#include <sys/mman.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace server {

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// After an answer that closes the connection, what the client still sends is read and dropped
// for a little while, so that the kernel does not reset the connection (and lose the answer)
// over unread bytes.
constexpr auto kLingerTime = std::chrono::seconds(2);
// Drain reads at most 4096 bytes at a time: 64 full reads reach exactly 262144 and still go on,
// and the 65th closes the connection.
constexpr std::size_t kMostLingerBytes = 256 * 1024;

// Runs jobs on a fixed number of threads; refuses a job when `waiting` are queued already.
class HandlerPool {
public:
    // Both numbers are raised to at least 1: with no threads no job would run, and with no waiting
    // room TryPost would refuse each one.
    HandlerPool(int threads, std::size_t waiting) : waiting_(waiting > 0 ? waiting : 1) {
        for (int i = 0; i < (threads > 0 ? threads : 1); ++i)
            threads_.emplace_back([this] { Work(); });
    }
    ~HandlerPool() { Shutdown(); }
    HandlerPool(const HandlerPool&) = delete;
    HandlerPool& operator=(const HandlerPool&) = delete;

    // Does not block for room: a full queue or a pool being shut down gives false, and the caller
    // must answer in some other way. The limit counts queued jobs, not running ones, so 4 threads
    // with 10 waiting hold up to 14.
    bool TryPost(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || jobs_.size() >= waiting_) return false;
            jobs_.push_back(std::move(job));
        }
        work_.notify_one();
        return true;
    }

    // The jobs queued still run: each one owns a connection waiting for its answer.
    void Shutdown() {
        {
            // The flag is set under the mutex so that a worker which has just found nothing to do
            // cannot miss the wake-up between its check and its wait.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        // Joined threads are no longer joinable, so the destructor can call this again after an
        // explicit Shutdown.
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // Waking with an empty queue can only mean stopping. Testing the queue rather than
                // the flag is what makes the remaining jobs run first.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Called after the lock is released, so that other workers can take jobs and TryPost
            // is not held up meanwhile.
            job();
        }
    }

    const std::size_t waiting_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    // Kept as the last member: the threads start in the constructor and use the mutex, queue and
    // flag at once, so those must exist already.
    std::vector<std::thread> threads_;
};

// An IPv4-mapped IPv6 address as the IPv4 one it is.
asio::ip::address Plain(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

// Whom a connection counts against: an IPv4 address, or an IPv6 /64 (what one subscriber is
// usually given whole).
std::string AddressKey(const asio::ip::address& address) {
    // Expects an address that has been through Plain. The upper 8 bytes of an IPv4-mapped address
    // are zero, so unconverted ones would share the single key "::/64". As an example,
    // 2001:db8:1:2:aaaa::5 gives "2001:db8:1:2::/64".
    if (address.is_v4()) return address.to_string();
    auto bytes = address.to_v6().to_bytes();
    for (std::size_t i = 8; i < bytes.size(); ++i)
        bytes[i] = 0;
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

bool IsHttpError(const ErrorCode& error) {
    // Compares categories, with that of an arbitrary Beast HTTP error standing for the whole
    // group: true for errors of parsing or of message framing, false for errors of the socket.
    return error.category() == http::make_error_code(http::error::bad_target).category();
}

// Memory straight from the kernel and back to it when let go: a body's pieces, freed as a
// handler copies them, must not stay resident in the allocator's free lists meanwhile.
template <class T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) {}
    T* allocate(std::size_t n) {
        // The kernel maps whole pages, so this suits a few large blocks and would waste most of a
        // page on a small one. munmap must later get the same `n`.
        void* pages = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* pages, std::size_t n) { munmap(pages, n * sizeof(T)); }
    // The allocator has no state, so memory from one instance can be freed by another, and
    // containers can move their storage across instead of copying it.
    bool operator==(const PageAllocator&) const { return true; }
    bool operator!=(const PageAllocator&) const { return false; }
};

// A request body kept in pieces, so that handing it on to a handler lets it go piece by piece
// rather than holding it twice.
struct PiecesBody {
    // Also the allocation size: put reserves it in one go, so a piece is one mapping and does not
    // move while it fills.
    static constexpr std::size_t kPiece = 64 * 1024;
    using Piece = std::vector<char, PageAllocator<char>>;
    using value_type = std::deque<Piece>;

    // The operations Beast's parser calls on a body type: init once the headers are known, put for
    // the bytes as they come, finish at the end.
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        // The announced length is ignored, so memory grows with the bytes that arrive and not with
        // what the client claims.
        void init(const boost::optional<std::uint64_t>&, ErrorCode& error) { error = {}; }

        template <class Buffers>
        std::size_t put(const Buffers& buffers, ErrorCode& error) {
            std::size_t taken = 0;
            for (auto it = asio::buffer_sequence_begin(buffers);
                 it != asio::buffer_sequence_end(buffers); ++it) {
                const asio::const_buffer buffer = *it;
                const char* data = static_cast<const char*>(buffer.data());
                std::size_t left = buffer.size();
                while (left > 0) {
                    // A piece is full at exactly kPiece bytes. Its successor is made only when
                    // there is a byte to put in it, so no empty piece ends up in the body.
                    if (body_.empty() || body_.back().size() == kPiece) {
                        body_.emplace_back();
                        body_.back().reserve(kPiece);
                    }
                    // With 65000 bytes in the last piece and 1000 arriving, 536 fill it up to
                    // 65536 and the other 464 open a new one.
                    const std::size_t part = std::min(left, kPiece - body_.back().size());
                    body_.back().insert(body_.back().end(), data, data + part);
                    data += part;
                    left -= part;
                    taken += part;
                }
            }
            error = {};
            // The parser takes this as the number of body bytes consumed; here it is the full size
            // of the buffers.
            return taken;
        }

        void finish(ErrorCode& error) { error = {}; }

    private:
        value_type& body_;
    };
};

// One of `handler` and `reading` is set and the other is empty. Answer looks at `reading` first to
// decide how the body is passed on.
struct Route {
    std::string method;
    std::regex pattern;
    HttpFront::Handler handler;
    HttpFront::HandlerWithContentReader reading;
};

// What a content provider gives, whole: the answers here are small. False when the provider
// gave up (its way of asking for the connection to close).
bool Provide(httplib::Response& response, std::string& body) {
    constexpr std::size_t kMostProvided = 64 * 1024 * 1024;
    bool done = false;
    httplib::DataSink sink;
    sink.write = [&body](const char* data, std::size_t size) {
        // Written as a subtraction so that a huge `size` cannot overflow a sum; the body never
        // exceeds kMostProvided, so the difference does not go below zero.
        if (size > kMostProvided - body.size()) return false;
        body.append(data, size);
        return true;
    };
    sink.done = [&done] { done = true; };
    sink.is_writable = [] { return true; };
    const std::size_t length = response.content_length_;
    // A length of 0 stands for unknown: the provider is then called until it says done. With a
    // known length it may also just stop at that many bytes.
    while (!done && (length == 0 || body.size() < length) && body.size() < kMostProvided) {
        const std::size_t before = body.size();
        // The provider gets the offset reached and what is still wanted: with a length of 10 and 4
        // bytes in hand, it is asked for 6 from offset 4.
        if (!response.content_provider_(before, length > 0 ? length - before : 0, sink))
            return false;
        // Without this, a provider that returns true but writes nothing would keep the loop
        // running for ever.
        if (body.size() == before && !done) return false;  // no progress: give up
    }
    // A provider may write more than it was asked for; the surplus beyond the announced length is
    // cut off.
    if (length > 0 && body.size() > length) body.resize(length);
    response.content_provider_success_ = true;
    return true;
}
}  // namespace

// The state behind HttpFront. The sockets and timers belong to the event thread; handler threads
// call Answer, Serialize and Log and hand their result back through `io`.
struct HttpFront::Impl {
    class Connection;

    HttpLimits limits;
    std::vector<Route> routes;
    httplib::Headers defaultHeaders;
    Handler errorHandler;
    PreRoutingHandler preRouting;
    Handler postRouting;
    ExceptionHandler exceptionHandler;
    Logger logger;
    std::function<bool(const std::string&)> uncapped;
    TimedLogger timedLogger;

    // Declared before the event loop: connections still queued in it when it goes give back
    // their counts here.
    std::mutex countMutex;
    // Raised by Admit and lowered by Release, one for one, together with the entry in
    // openByAddress.
    std::size_t open = 0;
    std::map<std::string, std::size_t> openByAddress;
    // Plain pointers that keep nothing alive: a connection adds itself to no list but is entered
    // by Accept and taken out by its own destructor.
    std::set<Connection*> live;
    std::atomic<bool> stopping{false};

    // The hint of 1 tells Asio that a single thread runs the loop; posting to it from the handler
    // threads remains allowed.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};
    asio::steady_timer stopCheck{io};
    // Declared after `io`, so it is destroyed first: its threads are joined while the loop that
    // their jobs post to still exists.
    std::unique_ptr<HandlerPool> pool;

    // A connection counts against its address unless the address is an uncapped peer's.
    bool Admit(const std::string& key, bool capped) {
        std::lock_guard lock(countMutex);
        // Indexing creates the entry at zero when the address is new, which is why a refusal has
        // to remove it again: otherwise refused addresses would pile up in the map.
        auto& byAddress = openByAddress[key];
        if (open >= limits.connections || (capped && byAddress >= limits.connectionsPerAddress)) {
            if (byAddress == 0) openByAddress.erase(key);
            return false;
        }
        ++open;
        // Uncapped peers are counted here too, so that Release can lower the count without knowing
        // which kind the connection was.
        ++byAddress;
        return true;
    }

    void Release(const std::string& key, Connection* connection) {
        std::lock_guard lock(countMutex);
        --open;
        live.erase(connection);
        // The entry goes when its last connection does, which keeps the map to the addresses now
        // connected.
        if (const auto found = openByAddress.find(key);
            found != openByAddress.end() && --found->second == 0)
            openByAddress.erase(found);
    }

    // Ends the event loop once no connection is left, or at `last` regardless.
    void StopWhenDone(Clock::time_point last) {
        {
            std::lock_guard lock(countMutex);
            if (live.empty() || Clock::now() >= last) return io.stop();
        }
        // Looks again every 20 ms instead of being told, since connections go away in their
        // destructors, which do not touch the loop.
        stopCheck.expires_after(std::chrono::milliseconds(20));
        stopCheck.async_wait([this, last](const ErrorCode&) { StopWhenDone(last); });
    }

    void Accept();
    int Bind(const std::string& host, int port);
    // Fills in the answer to a request whose body is in: on a handler thread.
    // `body` is handed over in its pieces, each let go once given: a reading route never holds
    // the body twice.
    void Answer(httplib::Request& request, httplib::Response& response,
                PiecesBody::value_type& body);
    // The front end's own refusal, shaped by the error handler: on any thread.
    void Refuse(const httplib::Request& request, httplib::Response& response, int status);
    // Called from handler threads and from the event thread, so loggers must cope with calls at
    // the same time. What they throw is swallowed, and the answer still goes out.
    void Log(const httplib::Request& request, const httplib::Response& response,
             Clock::time_point started) const;
    // The answer as sent; `close` becomes true when the answer asks for the connection to end.
    std::string Serialize(const httplib::Request& request, httplib::Response& response,
                          bool& close) const;
};

// One client connection, kept alive by the shared pointers its pending operations hold: when the
// last of them has run, the object is destroyed. Its steps run on the event thread, except for the
// job Dispatch gives to the pool, during which no read, write or deadline is pending.
class HttpFront::Impl::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Impl& front, tcp::socket socket, std::string key)
        : front_(front), socket_(std::move(socket)), deadline_(front.io), key_(std::move(key)) {
        ErrorCode error;
        socket_.set_option(tcp::no_delay(true), error);
        // Asked for once and kept, because the socket cannot tell its peer any more after the
        // connection is lost. If it fails, the address stays empty and the port -1.
        const auto peer = socket_.remote_endpoint(error);
        if (!error) {
            remoteAddr_ = Plain(peer.address()).to_string();
            remotePort_ = peer.port();
        }
        const auto local = socket_.local_endpoint(error);
        if (!error) {
            localAddr_ = Plain(local.address()).to_string();
            localPort_ = local.port();
        }
    }
    // Gives back what Admit counted, so a Connection may be made only after Admit has returned
    // true for the same key.
    ~Connection() { front_.Release(key_, this); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Start() { ReadHeader(); }
    // Between a whole request and its answer written: what stopping lets finish.
    bool Busy() const { return busy_; }

    // Idempotent; on the event thread.
    void Close() {
        if (closed_) return;
        closed_ = true;
        // Makes a deadline that has already expired, but whose callback is still queued, find an
        // outdated number and do nothing.
        ++generation_;
        deadline_.cancel();
        ErrorCode ignored;
        socket_.close(ignored);
    }

private:
    // Closes the connection at `when` unless another deadline replaces this one first.
    void Arm(Clock::time_point when) {
        // Setting a new expiry cancels a wait still pending, but not a callback already queued as
        // successful. The number catches that one: if it was armed as 7 and the count is now 8, it
        // is ignored.
        const unsigned generation = ++generation_;
        deadline_.expires_at(when);
        deadline_.async_wait([self = shared_from_this(), generation](const ErrorCode& error) {
            if (!error && generation == self->generation_) self->Close();
        });
    }

    void WaitForNext() {
        // Bytes of the next request may have been read along with the last one. They would not
        // make the socket readable again, so waiting for it could stall until the idle deadline.
        if (buffer_.size() > 0) {
            ReadHeader();
            return;
        }
        // The idle time covers only the wait for a first byte; ReadHeader then starts the header
        // deadline and the clock for the log afresh.
        Arm(Clock::now() + std::chrono::seconds(front_.limits.idleSeconds));
        socket_.async_wait(tcp::socket::wait_read,
                           [self = shared_from_this()](const ErrorCode& error) {
                               if (error || self->closed_) return self->Close();
                               self->ReadHeader();
                           });
    }

    void ReadHeader() {
        if (closed_) return;
        started_ = Clock::now();
        Arm(started_ + std::chrono::seconds(front_.limits.headerSeconds));
        // A Beast parser takes a single message, so each request gets a new one, while buffer_
        // stays and carries over bytes read ahead.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(front_.limits.mostHeaderBytes));
        // Judged once the headers are in, so that a refusal can say why. (Beast's "no limit"
        // compares as less than any length.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        http::async_read_header(socket_, buffer_, *parser_,
                                [self = shared_from_this()](const ErrorCode& error, std::size_t) {
                                    self->OnHeader(error);
                                });
    }

    void OnHeader(const ErrorCode& error) {
        if (closed_) return;
        // Made before the error is looked at, since Refuse passes the request to the error handler
        // and the loggers even when nothing could be parsed.
        request_ = std::make_unique<httplib::Request>();
        if (error) {
            if (error == http::error::header_limit) return Refuse(431);
            // end_of_stream and partial_message are in the HTTP category too, but mean that the
            // client stopped sending, between requests or within one. Those connections are closed
            // without an answer.
            if (IsHttpError(error) && error != http::error::end_of_stream &&
                error != http::error::partial_message)
                return Refuse(400);
            return Close();
        }
        const auto& head = parser_->get();
        httplib::Request& request = *request_;
        request.method = std::string(head.method_string());
        request.version = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
        request.target = std::string(head.target());
        const std::size_t query = request.target.find('?');
        // Without a '?', `query` is npos and substr takes the whole target. The false leaves a
        // plus sign alone: "/a+b%20c?x=1" gives the path "/a+b c".
        request.path = httplib::detail::decode_url(request.target.substr(0, query), false);
        if (query != std::string::npos)
            httplib::detail::parse_query_text(request.target.substr(query + 1), request.params);
        for (const auto& field : head)
            request.headers.emplace(std::string(field.name_string()), std::string(field.value()));
        request.remote_addr = remoteAddr_;
        request.remote_port = remotePort_;
        request.local_addr = localAddr_;
        request.local_port = localPort_;
        keepAlive_ = parser_->keep_alive();
        const auto length = parser_->content_length();
        // A chunked body has no length in advance, so it counts as present even if it turns out
        // empty.
        hasBody_ = parser_->chunked() || (length && *length > 0);

        // Runs on the event thread, before the body is read: it can turn a request away without
        // receiving its body, but while it works the other connections wait.
        if (front_.preRouting) {
            httplib::Response response;
            bool handled = false;
            try {
                handled = front_.preRouting(request, response) ==
                          httplib::Server::HandlerResponse::Handled;
            } catch (const std::exception& caught) {
                std::cerr << "drop-eleven-server: " << caught.what() << "\n";
                return Refuse(500);
            }
            if (handled) {
                // A negative status means that the handler set none.
                if (response.status < 0) response.status = 200;
                if (response.status >= 400 && front_.errorHandler)
                    front_.errorHandler(request, response);
                // A body that was not read would be taken for the start of the next request, so
                // the connection cannot be kept.
                bool close = hasBody_ || !keepAlive_;
                std::string answer = front_.Serialize(request, response, close);
                front_.Log(request, response, started_);
                return Write(std::move(answer), close);
            }
        }
        if (length && *length > front_.limits.mostBodyBytes) return Refuse(413);
        if (!hasBody_) return Dispatch();

        // The time allowed grows with the size: 3,000,000 bytes at 100,000 per second add 30
        // seconds to headerSeconds. A chunked body gets the time of the largest one permitted.
        const std::size_t bodyBytes =
            length ? static_cast<std::size_t>(*length) : front_.limits.mostBodyBytes;
        const std::size_t rate =
            front_.limits.bodyBytesPerSecond > 0 ? front_.limits.bodyBytesPerSecond : 1;
        Arm(Clock::now() + std::chrono::seconds(front_.limits.headerSeconds) +
            std::chrono::milliseconds(bodyBytes * 1000 / rate));
        // A declared length has been checked above; this is what stops a chunked body that grows
        // too long, and ReadBody turns it into a 413.
        parser_->body_limit(front_.limits.mostBodyBytes);
        if (beast::iequals(head[http::field::expect], "100-continue")) {
            // The client holds its body back until it sees this line. It is kept in a member
            // because async_write refers to the bytes until it completes.
            continueLine_ = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(socket_, asio::buffer(continueLine_),
                              [self = shared_from_this()](const ErrorCode& failed, std::size_t) {
                                  if (failed) return self->Close();
                                  self->ReadBody();
                              });
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        if (closed_) return;
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](const ErrorCode& error, std::size_t) {
                             if (self->closed_) return;
                             if (error == http::error::body_limit) return self->Refuse(413);
                             if (IsHttpError(error) && error != http::error::end_of_stream &&
                                 error != http::error::partial_message)
                                 return self->Refuse(400);
                             if (error) return self->Close();
                             self->hasBody_ = false;
                             // Moved out because Dispatch destroys the parser; the pieces change
                             // owner without being copied.
                             self->body_ = std::move(self->parser_->get().body());
                             self->Dispatch();
                         });
    }

    void Dispatch() {
        // Nothing is read while a handler thread has the request: one at a time per connection.
        busy_ = true;
        // No deadline runs while a handler works, so a slow one is not cut off. Raising
        // generation_ disarms a callback that was already queued.
        deadline_.cancel();
        ++generation_;
        parser_.reset();
        auto job = [self = shared_from_this()]() mutable {
            httplib::Response response;
            self->front_.Answer(*self->request_, response, self->body_);
            self->body_.clear();
            bool close = !self->keepAlive_;
            std::string answer = self->front_.Serialize(*self->request_, response, close);
            self->front_.Log(*self->request_, response, self->started_);
            // Taken before `self` is moved into the posted callback, as the order in which the
            // arguments of post are evaluated is not fixed. The move leaves the handler thread
            // without a reference, so it does not destroy the connection.
            Connection& connection = *self;
            asio::post(connection.front_.io,
                       [self = std::move(self), answer = std::move(answer), close]() mutable {
                           self->Write(std::move(answer), close);
                       });
        };
        // A full queue is answered at once from the event thread, with a hint to retry after a
        // second, instead of letting requests pile up.
        if (!front_.pool->TryPost(std::move(job))) Refuse(503);
    }

    // Answers by the front end itself; an unread body means the connection cannot go on.
    void Refuse(int status) {
        httplib::Response response;
        if (status == 503) response.set_header("Retry-After", "1");
        front_.Refuse(*request_, response, status);
        bool close = true;
        std::string answer = front_.Serialize(*request_, response, close);
        front_.Log(*request_, response, started_);
        Write(std::move(answer), true);
    }

    void Write(std::string answer, bool close) {
        if (closed_) return;
        // Held in a member until the write completes, since async_write does not copy the bytes.
        answer_ = std::move(answer);
        close_ = close;
        // Set here as well because refusals and pre-routing answers do not pass through Dispatch
        // first, and stopping should let them be written too.
        busy_ = true;
        Arm(Clock::now() + std::chrono::seconds(front_.limits.writeSeconds));
        asio::async_write(socket_, asio::buffer(answer_),
                          [self = shared_from_this()](const ErrorCode& error, std::size_t) {
                              if (error || self->closed_) return self->Close();
                              self->answer_.clear();
                              self->request_.reset();
                              self->busy_ = false;
                              // Checked after the answer is out: stopping leaves busy connections
                              // open, and this is where they end.
                              if (self->front_.stopping) return self->Close();
                              if (self->close_) return self->Linger();
                              self->WaitForNext();
                          });
    }

    void Linger() {
        ErrorCode ignored;
        // Tells the client that the answer is complete, while reading stays possible for Drain.
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        Arm(Clock::now() + kLingerTime);
        lingerBuffer_.resize(4096);
        Drain();
    }

    void Drain() {
        socket_.async_read_some(
            asio::buffer(lingerBuffer_),
            [self = shared_from_this()](const ErrorCode& error, std::size_t read) {
                self->lingered_ += read;
                if (error || self->closed_ || self->lingered_ > kMostLingerBytes)
                    return self->Close();
                self->Drain();
            });
    }

    Impl& front_;
    tcp::socket socket_;
    asio::steady_timer deadline_;
    unsigned generation_ = 0;
    const std::string key_;
    std::string remoteAddr_, localAddr_;
    int remotePort_ = -1, localPort_ = -1;
    Clock::time_point started_;
    // Lives as long as the connection, across requests, for the sake of bytes read ahead.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<PiecesBody>> parser_;
    PiecesBody::value_type body_;
    std::unique_ptr<httplib::Request> request_;
    bool keepAlive_ = true;
    bool hasBody_ = false;
    bool close_ = false;
    bool closed_ = false;
    bool busy_ = false;
    std::string continueLine_;
    std::string answer_;
    std::vector<char> lingerBuffer_;
    std::size_t lingered_ = 0;
};

void HttpFront::Impl::Accept() {
    // One accept is pending at a time, and the callback starts the next one when it is done.
    // Closing the acceptor in stop makes it fail, and the check below then ends the chain.
    acceptor.async_accept([this](const ErrorCode& error, tcp::socket socket) {
        if (stopping || !acceptor.is_open()) return;
        if (error) {
            // Out of descriptors, say: try again shortly rather than spin.
            acceptPause.expires_after(std::chrono::milliseconds(50));
            acceptPause.async_wait([this](const ErrorCode& waited) {
                if (!waited) Accept();
            });
            return;
        }
        ErrorCode peerError;
        const auto peer = socket.remote_endpoint(peerError);
        const auto address = Plain(peer.address());
        // A peer that has already gone has no address to count against, so its socket is just
        // closed.
        const std::string key = peerError ? std::string() : AddressKey(address);
        // Uncapped peers skip the limit per address, not the one on all connections. A connection
        // over a limit is closed without an HTTP answer.
        if (!peerError && Admit(key, !uncapped || !uncapped(address.to_string()))) {
            auto connection = std::make_shared<Connection>(*this, std::move(socket), key);
            {
                std::lock_guard lock(countMutex);
                // Entered before Start, so that a stop finds the connection from its first read
                // on.
                live.insert(connection.get());
            }
            connection->Start();
        } else {
            ErrorCode ignored;
            socket.close(ignored);
        }
        Accept();
    });
}

int HttpFront::Impl::Bind(const std::string& host, int port) {
    ErrorCode error;
    tcp::resolver resolver(io);
    const auto found = resolver.resolve(
        host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error || found.empty()) return -1;
    // Only the first address the name resolves to is tried.
    const tcp::endpoint endpoint = found.begin()->endpoint();
    acceptor.open(endpoint.protocol(), error);
    if (error) return -1;
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    acceptor.bind(endpoint, error);
    // The system's longest backlog: a burst of connections waits there, not in refusals.
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        ErrorCode ignored;
        // Leaves the acceptor closed, which is how listen_after_bind knows that there is nothing
        // to serve.
        acceptor.close(ignored);
        return -1;
    }
    // Read back from the socket because port 0 lets the system choose; this is the port it chose.
    return acceptor.local_endpoint().port();
}

void HttpFront::Impl::Answer(httplib::Request& request, httplib::Response& response,
                             PiecesBody::value_type& body) {
    // HEAD is matched against the GET routes. request.method itself stays HEAD, and by that
    // Serialize knows to leave out the body.
    const std::string& method = request.method == "HEAD" ? std::string("GET") : request.method;
    bool routed = false;
    try {
        for (const Route& route : routes) {
            // The pattern has to match the whole path, and the first route registered that fits
            // wins. The captures in request.matches point into request.path, so the path must not
            // change while a handler uses them.
            if (route.method != method ||
                !std::regex_match(request.path, request.matches, route.pattern))
                continue;
            routed = true;
            if (route.reading) {
                const httplib::ContentReader reader(
                    [&body](const httplib::ContentReceiver& receiver) {
                        for (; !body.empty(); body.pop_front())
                            if (!receiver(body.front().data(), body.front().size())) return false;
                        return true;
                    },
                    [](const httplib::MultipartContentHeader&, const httplib::ContentReceiver&) {
                        // Multipart reading is not offered: a handler that asks for it is told
                        // that reading failed.
                        return false;
                    });
                route.reading(request, response, reader);
            } else {
                // Each piece is unmapped once copied, so the pieces shrink as request.body grows.
                for (; !body.empty(); body.pop_front())
                    request.body.append(body.front().data(), body.front().size());
                route.handler(request, response);
            }
            break;
        }
        // A path that exists only under another method ends here too, as a 404 rather than a 405.
        if (!routed) response.status = 404;
        if (response.status < 0) response.status = 200;
        if (postRouting) postRouting(request, response);
    } catch (...) {
        // Starts over with an empty response, so that headers or a body set before the exception
        // do not go out with the 500.
        response = httplib::Response();
        response.status = 500;
        if (exceptionHandler) {
            try {
                exceptionHandler(request, response, std::current_exception());
            } catch (...) {
                response.status = 500;
            }
        }
    }
    // Comes last, so that it also shapes a 404, an error status set by a handler and the 500 of an
    // exception.
    if (response.status >= 400 && errorHandler) {
        try {
            errorHandler(request, response);
        } catch (...) {
        }
    }
}

void HttpFront::Impl::Log(const httplib::Request& request, const httplib::Response& response,
                          Clock::time_point started) const {
    try {
        if (logger) logger(request, response);
        if (timedLogger) timedLogger(request, response, Seconds(Clock::now() - started));
    } catch (...) {
    }
}

void HttpFront::Impl::Refuse(const httplib::Request& request, httplib::Response& response,
                             int status) {
    response.status = status;
    if (!errorHandler) return;
    try {
        errorHandler(request, response);
    } catch (...) {
    }
}

std::string HttpFront::Impl::Serialize(const httplib::Request& request, httplib::Response& response,
                                       bool& close) const {
    // Run before the headers are written, because the body's real size is needed for
    // Content-Length.
    if (response.content_provider_) {
        std::string body;
        if (!Provide(response, body)) close = true;
        response.body = std::move(body);
    }
    // `close` is only ever raised here, so a caller that passes true gets a closing answer
    // whatever the response says.
    if (beast::iequals(response.get_header_value("Connection"), "close")) close = true;
    // The status line needs three digits.
    if (response.status < 100 || response.status > 999) response.status = 500;
    const auto reason = http::obsolete_reason(http::int_to_status(response.status));
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       std::string(reason.data(), reason.size()) + "\r\n";
    // These headers are worked out below from the body and from `close`; a handler's own copies
    // could contradict them and are skipped.
    const auto framing = [](const std::string& name) {
        return beast::iequals(name, "Content-Length") || beast::iequals(name, "Connection") ||
               beast::iequals(name, "Transfer-Encoding") || beast::iequals(name, "Keep-Alive");
    };
    const auto add = [&text](const std::string& name, const std::string& value) {
        // A value that could end the header early is dropped, not sent.
        if (value.find_first_of("\r\n") != std::string::npos ||
            name.find_first_of("\r\n: ") != std::string::npos)
            return;
        text += name + ": " + value + "\r\n";
    };
    // A default is used only if the response has no header of that name, so handlers can override
    // it.
    for (const auto& [name, value] : defaultHeaders)
        if (!response.has_header(name.c_str())) add(name, value);
    for (const auto& [name, value] : response.headers)
        if (!framing(name)) add(name, value);
    // HTTP gives these statuses no body, so a client would read bytes sent after the headers as
    // the start of the next answer.
    const bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
    if (!bodyless) add("Content-Length", std::to_string(response.body.size()));
    add("Connection", close ? "close" : "keep-alive");
    text += "\r\n";
    // A HEAD answer keeps the Content-Length that GET would have, but not the bytes.
    if (!bodyless && request.method != "HEAD") text += response.body;
    return text;
}

HttpFront::HttpFront() : impl_(std::make_unique<Impl>()) {}

// listen_after_bind works on impl_ until it returns, so it must have returned before the object is
// destroyed.
HttpFront::~HttpFront() {
    stop();
    if (impl_->pool) impl_->pool->Shutdown();
}

void HttpFront::set_limits(const HttpLimits& limits) {
    impl_->limits = limits;
}

void HttpFront::set_payload_max_length(std::size_t bytes) {
    impl_->limits.mostBodyBytes = bytes;
}

HttpFront& HttpFront::Get(const std::string& pattern, Handler handler) {
    // The pattern is compiled at registration, so a malformed one throws std::regex_error here
    // rather than when a request comes.
    impl_->routes.push_back({"GET", std::regex(pattern), std::move(handler), nullptr});
    return *this;
}

HttpFront& HttpFront::Post(const std::string& pattern, Handler handler) {
    impl_->routes.push_back({"POST", std::regex(pattern), std::move(handler), nullptr});
    return *this;
}

HttpFront& HttpFront::Put(const std::string& pattern, Handler handler) {
    impl_->routes.push_back({"PUT", std::regex(pattern), std::move(handler), nullptr});
    return *this;
}

HttpFront& HttpFront::Post(const std::string& pattern, HandlerWithContentReader handler) {
    // The handler goes into `reading`, so Answer feeds it the body in pieces and leaves
    // request.body empty.
    impl_->routes.push_back({"POST", std::regex(pattern), nullptr, std::move(handler)});
    return *this;
}

HttpFront& HttpFront::Put(const std::string& pattern, HandlerWithContentReader handler) {
    impl_->routes.push_back({"PUT", std::regex(pattern), nullptr, std::move(handler)});
    return *this;
}

HttpFront& HttpFront::Delete(const std::string& pattern, Handler handler) {
    impl_->routes.push_back({"DELETE", std::regex(pattern), std::move(handler), nullptr});
    return *this;
}

HttpFront& HttpFront::Options(const std::string& pattern, Handler handler) {
    impl_->routes.push_back({"OPTIONS", std::regex(pattern), std::move(handler), nullptr});
    return *this;
}

void HttpFront::set_default_headers(httplib::Headers headers) {
    impl_->defaultHeaders = std::move(headers);
}

void HttpFront::set_error_handler(Handler handler) {
    impl_->errorHandler = std::move(handler);
}

void HttpFront::set_pre_routing_handler(PreRoutingHandler handler) {
    impl_->preRouting = std::move(handler);
}

void HttpFront::set_post_routing_handler(Handler handler) {
    impl_->postRouting = std::move(handler);
}

void HttpFront::set_exception_handler(ExceptionHandler handler) {
    impl_->exceptionHandler = std::move(handler);
}

void HttpFront::set_logger(Logger logger) {
    impl_->logger = std::move(logger);
}

// The function gets the address in its plain form, an IPv4-mapped one as IPv4. It is called on the
// event thread for each accepted connection whose peer is known, so it should be quick.
void HttpFront::set_uncapped_peers(std::function<bool(const std::string& address)> uncapped) {
    impl_->uncapped = std::move(uncapped);
}

void HttpFront::set_timed_logger(TimedLogger logger) {
    impl_->timedLogger = std::move(logger);
}

int HttpFront::bind_to_any_port(const std::string& host) {
    return impl_->Bind(host, 0);
}

bool HttpFront::bind_to_port(const std::string& host, int port) {
    return impl_->Bind(host, port) > 0;
}

bool HttpFront::listen_after_bind() {
    if (!impl_->acceptor.is_open()) return false;
    // Made here and not in the constructor, so that limits set in between count.
    impl_->pool =
        std::make_unique<HandlerPool>(impl_->limits.handlerThreads, impl_->limits.waitingRequests);
    // If stop came first, no connection is accepted, and the work it posted ends the loop as soon
    // as it runs.
    if (!impl_->stopping) impl_->Accept();
    // A handler of the event loop that throws (out of memory, say) costs its connection, not
    // the server.
    for (;;) {
        try {
            // Blocks until stop has taken effect. Leaving run by an exception does not stop the
            // context, so it can be entered again without a restart.
            impl_->io.run();
            break;
        } catch (const std::exception& error) {
            std::cerr << "drop-eleven-server: " << error.what() << "\n";
        }
    }
    // Answers being worked out still finish; nothing writes them any more.
    impl_->pool->Shutdown();
    return true;
}

void HttpFront::stop() {
    // Only the first call does the work, so the destructor may call this after an explicit stop.
    if (impl_->stopping.exchange(true)) return;
    // Asio's sockets and timers must not be used from two threads at once, so a stop called
    // elsewhere leaves the closing to the event thread.
    asio::post(impl_->io, [impl = impl_.get()] {
        ErrorCode ignored;
        impl->acceptor.close(ignored);
        impl->acceptPause.cancel();
        std::vector<Impl::Connection*> open;
        {
            std::lock_guard lock(impl->countMutex);
            // Copied so that the lock is not held while connections close: Release takes the same
            // mutex, which cannot be locked twice by one thread.
            open.assign(impl->live.begin(), impl->live.end());
        }
        // The answers being worked out are written; everything else closes now.
        for (Impl::Connection* connection : open)
            if (!connection->Busy()) connection->Close();
        // Busy connections get up to writeSeconds in all to finish; then the loop ends even if a
        // handler is still at work.
        impl->StopWhenDone(Clock::now() + std::chrono::seconds(impl->limits.writeSeconds));
    });
}

}  // namespace server
