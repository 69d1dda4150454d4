/*
 * Serves the leaderboard's HTTP API: sign-ups, display names, game sessions, submitted runs and
 * the ranking. Routes() registers the handlers once, while Impl is built, and they share its
 * storage, rate limiters, session key and verifier. A handler passes through helpers such as
 * ReadBody, AddressAllowed and Authenticate, which fill in the response themselves when they
 * refuse, so the handler just returns. A run is checked against its session, stored, then queued
 * for the verifier; its player asks for the outcome later. Bind() must come before Serve(), which
 * blocks until Stop() and then joins the cleaning thread.
 */
#include "server/Server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "server/Crypto.h"
#include "server/HttpFront.h"
#include "server/Metrics.h"
#include "server/RateLimiter.h"
#include "server/ReplayCodec.h"
#include "server/RunRequest.h"
#include "server/Session.h"

namespace server {

// Reduces an address to its network, so that neighbours count as one and no full address is
// stored. The kept part is 24 bits for IPv4 and 48 bits for IPv6, with the rest zeroed and the
// prefix length appended. Text that parses as neither gives an empty string.
std::string TruncatedAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        // s_addr is in network byte order, so it is turned to host order first: only then does the
        // mask's low byte fall on the last of the four numbers. A last number of 77 becomes 0.
        v4.s_addr = htonl(ntohl(v4.s_addr) & 0xffffff00u);
        char text[INET_ADDRSTRLEN];
        return inet_ntop(AF_INET, &v4, text, sizeof text) ? std::string(text) + "/24" : "";
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return {};
    // An IPv4 address mapped into IPv6 is ten zero bytes, two 0xff bytes, then the four IPv4 bytes
    // at offset 12. Without this case the 48-bit cut would keep nothing but zeros, and all such
    // IPv4 clients would fall into one group.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        char text[INET_ADDRSTRLEN];
        return inet_ntop(AF_INET, v6.s6_addr + 12, text, sizeof text) ? TruncatedAddress(text) : "";
    }
    // Bytes 0 to 5 stay: 6 bytes of 8 bits are the 48 in the suffix.
    for (std::size_t i = 6; i < sizeof v6.s6_addr; ++i)
        v6.s6_addr[i] = 0;
    char text[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, &v6, text, sizeof text) ? std::string(text) + "/48" : "";
}

namespace {
using Json = nlohmann::json;

// Wall-clock time since the Unix epoch, not a steady clock, because these values are stored and
// compared again after a restart.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The replace handler puts U+FFFD where a string is not valid UTF-8. With the default handler
// dump() would throw, and a message that echoes odd client bytes would end as a 500.
void Reply(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                         "application/json");
}

void Fail(httplib::Response& response, int status, const std::string& message) {
    Reply(response, status, Json{{"error", message}});
}

// The header must be set on the same response that Fail fills; `seconds` is a whole number of
// seconds, the form Retry-After takes.
void FailRetry(httplib::Response& response, int status, int seconds, const std::string& message) {
    response.set_header("Retry-After", std::to_string(seconds));
    Fail(response, status, message);
}

// The library keeps a connection open after any answer it writes whole, so one that leaves a
// body unread would read the rest of it as the next request. Such an answer is written whole,
// then its writer reports a failure, and the library closes the connection.
void CloseAfter(httplib::Response& response) {
    // The provider runs after the handler has returned, so the text needs an owner of its own. A
    // shared pointer also keeps the lambda copyable, which std::function requires. Call this after
    // Fail: it takes over the body that is there at that moment.
    auto body = std::make_shared<std::string>(std::move(response.body));
    response.body.clear();
    // The type is copied out and its header erased because set_content_provider sets Content-Type
    // itself; leaving the old one could send the header twice.
    const std::string type = response.get_header_value("Content-Type");
    response.headers.erase("Content-Type");
    response.set_header("Connection", "close");
    response.set_content_provider(
        body->size(), type,
        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            sink.write(body->data() + offset, length);
            return false;
        });
}

// The shape an id must have before it is looked up: exactly 32 lowercase hex digits. Upper case is
// refused, so an id has one spelling.
bool IsId(const std::string& text) {
    if (text.size() != 32) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// What a client may see of a run. `score` appears once the run has one, and `reason` only for a
// refused run, so a client must allow for both being absent.
Json RunJson(const RunRecord& run) {
    Json json{
        {"run", run.id}, {"status", RunStatusName(run.status)}, {"claimed", run.claimedScore}};
    if (run.score) json["score"] = *run.score;
    if (run.status == RunStatus::Refused) json["reason"] = run.reason;
    return json;
}

// A player without a name shows as JSON null, which keeps the key present in each leaderboard
// entry.
Json NameJson(const std::optional<std::string>& name) {
    return name ? Json(*name) : Json(nullptr);
}
}  // namespace

// Members are built in the order they are declared, and the limiters and verifier read `settings`,
// so it must stay above them. Destruction runs in reverse: `http`, whose handlers use the limiters
// and the verifier, goes before them.
struct Server::Impl {
    // An hour's sign-ups may be used in one burst, and the allowance then refills at the hourly
    // number divided by 3600 seconds. The store is offered a fresh random session key and answers
    // with the one to use.
    Impl(Storage& store, ServerSettings given)
        : storage(store),
          settings(std::move(given)),
          addressLimit(settings.requestBurst, settings.requestsPerSecond),
          playerLimit(settings.requestBurst, settings.requestsPerSecond),
          runLimit(settings.runBurst, settings.runsPerSecond),
          signupLimit(settings.signupsPerHour, settings.signupsPerHour / 3600),
          sessionKey(store.SessionKey(crypto::RandomHex(32))),
          verifier(store, settings.verify) {
        // Comes last, when all members exist, since the handlers capture `this`.
        Routes();
    }

    // Held by reference: the caller owns the storage and must keep it alive longer than the
    // server.
    Storage& storage;
    ServerSettings settings;
    RateLimiter addressLimit;
    RateLimiter playerLimit;
    RateLimiter runLimit;
    RateLimiter signupLimit;  // by truncated address
    // IssueSession and ReadSession must be given the same key, or sessions handed out earlier
    // would no longer be recognised.
    const std::string sessionKey;
    Verifier verifier;
    HttpFront http;
    std::mutex cleanerMutex;
    std::condition_variable cleanerWake;
    // Guarded by cleanerMutex; Serve sets it once listening has ended, and Clean reads it.
    bool stopping = false;
    std::thread cleaner;

    // Names given before names had keys get theirs, so that look-alikes of them are refused
    // too. Of two old names that look alike, the first to get its key keeps it; the other keeps
    // its name with no key.
    void KeyOldNames() {
        try {
            for (const PlayerRecord& player : storage.NamedWithoutKey())
                if (storage.SetName(player.id, *player.name, NameKeyOf(*player.name)) ==
                    Storage::NameResult::Taken)
                    std::cerr << "drop-eleven-server: player " << player.id
                              << "'s name looks like another player's; it is kept as it is\n";
        } catch (const std::exception& error) {
            // Tried again at the next start; until then such names have no look-alike guard.
            std::cerr << "drop-eleven-server: " << error.what() << "\n";
        }
    }

    // Forgets addresses and refused replays past their age now and then once a day, until the
    // server stops.
    void Clean() {
        // The body runs before the first wait, so a server restarted more often than daily still
        // cleans up.
        const auto day = std::chrono::hours(24);
        std::unique_lock lock(cleanerMutex);
        do {
            // The lock is dropped during the storage work, so that Serve can set `stopping`
            // without waiting for the database.
            lock.unlock();
            try {
                // A day is 86,400,000 ms. The LL suffix matters: 30 days are 2,592,000,000 ms,
                // more than a 32-bit int holds.
                storage.ClearAddresses(NowMs() - settings.addressDays * 86'400'000LL);
                storage.DropRefusedReplays(NowMs() - settings.refusedReplayDays * 86'400'000LL);
            } catch (const std::exception& error) {
                // A failed pass is logged and left until the next day; an exception that escaped
                // the thread would end the process.
                std::cerr << "drop-eleven-server: " << error.what() << "\n";
            }
            // wait_for needs the lock held. It tests `stopping` before it sleeps, so a stop that
            // came during the storage work is noticed at once.
            lock.lock();
        } while (!cleanerWake.wait_for(lock, day, [this] { return stopping; }));
    }

    // The player the request authenticates as, or empty with the response already set.
    std::string Authenticate(const httplib::Request& request, httplib::Response& response) {
        // The checks go from form to secret to ban to rate. A ban is told only to someone who
        // knows the secret, and the player's allowance is spent only after the secret matched, so
        // that a stranger who knows an id cannot use it up.
        const std::string header = request.get_header_value("Authorization");
        constexpr std::string_view kBearer = "Bearer ";
        // The first colon divides id from secret. The scheme word holds none, and a colon inside
        // the secret stays part of it.
        const std::size_t colon = header.find(':');
        if (header.rfind(kBearer, 0) != 0 || colon == std::string::npos) {
            Fail(response, 401, "send Authorization: Bearer PLAYER_ID:SECRET");
            return {};
        }
        const std::string id = header.substr(kBearer.size(), colon - kBearer.size());
        const std::string secret = header.substr(colon + 1);
        // A malformed id never reaches the storage; it is handled as an unknown player.
        const auto player = IsId(id) ? storage.FindPlayer(id) : std::nullopt;
        // The hash is worked out even for an unknown player, so that timing tells nothing.
        const std::string hash =
            crypto::SecretHash(player ? player->salt : std::string(32, '0'), secret);
        // An empty hash is refused by itself, so it cannot match even a stored hash that is empty
        // too. Unknown player and wrong secret share one answer, which does not tell whether the
        // id exists.
        if (!player || hash.empty() || !crypto::ConstantTimeEqual(hash, player->secretHash)) {
            Fail(response, 401, "unknown player or wrong secret");
            return {};
        }
        if (player->banned) {
            Fail(response, 403, "this player is barred from the board");
            return {};
        }
        // Take answers 0 when the request may go on, otherwise the seconds to wait, which go
        // straight into Retry-After.
        if (const int wait = playerLimit.Take(id)) {
            FailRetry(response, 429, wait, "too many requests from this player");
            return {};
        }
        return id;
    }

    // Shifting by 20 bits divides by 1,048,576 and drops the remainder: 2,097,152 bytes read as 2
    // MiB.
    std::string BodyTooLarge() const {
        return "the request body is larger than " + std::to_string(settings.mostBodyBytes >> 20) +
               " MiB";
    }

    // Must name the same routes that are registered with a ContentReader in Routes(). A new route
    // of that kind missing from here would have its chunked requests refused with 411.
    static bool ReadsItsBody(const httplib::Request& request) {
        static const std::regex name(R"(/v1/players/[^/]+/name)");
        return (request.method == "POST" && request.path == "/v1/runs") ||
               (request.method == "PUT" && std::regex_match(request.path, name));
    }

    // The body, read here rather than by the library, which bounds no chunked body: one past
    // the limit is refused as soon as it gets there, and the connection closes on the rest.
    bool ReadBody(const httplib::Request& request, httplib::Response& response,
                  const httplib::ContentReader& reader, std::string& body) {
        // The announced length is just a hint for reserving memory, capped at the limit so that a
        // huge number cannot claim more. Text that is no number gives 0 and reserves nothing.
        // `body` should come in empty, since its size counts toward the limit.
        const std::string length = request.get_header_value("Content-Length");
        if (!length.empty())
            body.reserve(std::min<std::size_t>(std::strtoull(length.c_str(), nullptr, 10),
                                               settings.mostBodyBytes));
        bool tooLarge = false;
        const bool read = reader([&](const char* data, std::size_t size) {
            // Written as a subtraction so that nothing can overflow; body.size() never passes the
            // limit, so it cannot wrap either. With a limit of 1000 and 900 bytes held, a piece of
            // 100 fits and one of 101 is refused.
            if (size > settings.mostBodyBytes - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        // The reader also reports failure when the callback stops it, so `tooLarge` is what tells
        // a 413 from a broken transfer.
        if (read && !tooLarge) return true;
        if (tooLarge)
            Fail(response, 413, BodyTooLarge());
        else
            Fail(response, 400, "the request body could not be read");
        // Must follow Fail, whose body it moves into the closing answer.
        CloseAfter(response);
        return false;
    }

    // Counts the full client address, as the trusted proxies report it, unlike sign-ups, which
    // count the truncated one.
    bool AddressAllowed(const httplib::Request& request, httplib::Response& response) {
        if (const int wait = addressLimit.Take(settings.trustedProxies.ClientAddress(request))) {
            FailRetry(response, 429, wait, "too many requests from this address");
            return false;
        }
        return true;
    }

    void Routes() {
        HttpLimits limits;
        limits.headerSeconds = settings.headerSeconds;
        limits.bodyBytesPerSecond = settings.bodyBytesPerSecond;
        limits.idleSeconds = settings.idleSeconds;
        limits.writeSeconds = settings.connectionTimeoutSeconds;
        limits.connections = settings.connections;
        limits.connectionsPerAddress = settings.connectionsPerAddress;
        limits.mostBodyBytes = settings.mostBodyBytes;
        // At least one handler thread, even when the setting is zero or negative.
        limits.handlerThreads = settings.httpThreads > 0 ? settings.httpThreads : 1;
        // Without a setting, four requests may wait for each handler thread: 8 threads give 32
        // places.
        limits.waitingRequests = settings.waitingConnections > 0
                                     ? settings.waitingConnections
                                     : 4 * static_cast<std::size_t>(limits.handlerThreads);
        http.set_limits(limits);
        // A trusted proxy carries many clients: only its connections in all are capped.
        http.set_uncapped_peers([this](const std::string& address) {
            return settings.trustedProxies.Contains(address);
        });
        // Browser pages on any origin may call: the API takes bearer secrets, never cookies, so
        // no ambient credential rides on a cross-site request. Default headers reach every
        // answer, the library's own refusals included.
        http.set_default_headers({{"Access-Control-Allow-Origin", "*"},
                                  {"Access-Control-Expose-Headers", "Retry-After"}});
        // The library's own refusals (an oversized body, an unknown path) get the same body.
        http.set_error_handler([this](const httplib::Request&, httplib::Response& response) {
            // An answer of ours has its type; the library's own have none.
            if (!response.body.empty() || response.has_header("Content-Type")) return;
            // The status is already chosen here; this adds just the JSON text that explains it.
            if (response.status == 413)
                Fail(response, 413, BodyTooLarge());
            else if (response.status == 404)
                Fail(response, 404, "no such path");
            else
                Fail(response, response.status, "the request was refused");
        });
        // Before any body is read: a compressed body would inflate past the size limit, and one
        // announced too large need not be read at all. A refused body stays unread, so the
        // connection closes: its bytes must not be taken for a next request.
        http.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response) {
                const std::string encoding = request.get_header_value("Content-Encoding");
                // `identity` means no encoding at all, so it passes like a missing header.
                if (!encoding.empty() && encoding != "identity") {
                    Fail(response, 415, "send the body uncompressed (no Content-Encoding)");
                    CloseAfter(response);
                    return httplib::Server::HandlerResponse::Handled;
                }
                // A length equal to the limit passes. A number too big for the type comes back
                // from strtoull as the largest value, so it is refused as well.
                const std::string length = request.get_header_value("Content-Length");
                if (!length.empty() &&
                    std::strtoull(length.c_str(), nullptr, 10) > settings.mostBodyBytes) {
                    Fail(response, 413, BodyTooLarge());
                    CloseAfter(response);
                    return httplib::Server::HandlerResponse::Handled;
                }
                // The library reads a chunked body without bound: only routes that read their
                // body themselves, within the limit, take one.
                if (request.has_header("Transfer-Encoding") && !ReadsItsBody(request)) {
                    Fail(response, 411, "send the body with a Content-Length");
                    CloseAfter(response);
                    return httplib::Server::HandlerResponse::Handled;
                }
                // Unhandled lets the request go on to its route; the refusals above return
                // Handled, and no route runs.
                return httplib::Server::HandlerResponse::Unhandled;
            });
        http.set_exception_handler(
            [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
                // Rethrowing is how the type behind an exception_ptr is found. Details go to the
                // error log, while the client gets a general sentence.
                try {
                    if (error) std::rethrow_exception(error);
                } catch (const StorageError& caught) {
                    std::cerr << "drop-eleven-server: " << caught.what() << "\n";
                    // The database is down or restarting: a client's retry will likely do.
                    if (caught.Unavailable()) {
                        FailRetry(response, 503, 5,
                                  "the leaderboard's database is out of reach; try again shortly");
                        return;
                    }
                } catch (const std::exception& caught) {
                    std::cerr << "drop-eleven-server: " << caught.what() << "\n";
                } catch (...) {
                }
                // Reached by all but the unavailable database, which has returned above: other
                // storage errors, other exceptions, and things thrown that are no std::exception.
                Fail(response, 500, "the server could not do that; try again later");
            });

        // Every answer, the front end's own refusals included, is counted and logged, timed by
        // the front end: a request is read on one thread and answered on another.
        // Behind a trusted proxy the player's address is the one logged, as the limits see it.
        http.set_timed_logger([this](const httplib::Request& request,
                                     const httplib::Response& response, double seconds) {
            RequestFinished(request.method, request.path, response.status,
                            settings.trustedProxies.ClientAddress(request), seconds);
        });

        // For load balancers and monitoring: no player, so limited by address only.
        http.Get("/healthz", [this](const httplib::Request& request, httplib::Response& response) {
            if (!AddressAllowed(request, response)) return;
            const Health health = CheckHealth(storage, verifier.Busy());
            // The header is left out at zero, where there is nothing to wait for.
            if (health.retryAfterSeconds > 0)
                response.set_header("Retry-After", std::to_string(health.retryAfterSeconds));
            response.status = health.status;
            response.set_content(health.body, "application/json");
        });
        http.Get("/metrics", [this](const httplib::Request& request, httplib::Response& response) {
            if (!AddressAllowed(request, response)) return;
            // The content type is that of the Prometheus text format, which scrapers look at to
            // choose a parser.
            response.set_content(Metrics::Get().Render(PendingRuns(verifier.Busy())),
                                 "text/plain; version=0.0.4; charset=utf-8");
        });

        // A browser's preflight carries no credentials; it counts against its address only.
        http.Options(
            R"(/v1/.*)", [this](const httplib::Request& request, httplib::Response& response) {
                if (!AddressAllowed(request, response)) return;
                response.status = 204;
                response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
                // A browser asks first about Authorization and about a JSON Content-Type, as
                // neither is on its list of headers allowed without asking. Without this line web
                // pages could not call the API.
                response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
                // Browsers may reuse this answer for 600 seconds, ten minutes, which spares a
                // preflight before each call.
                response.set_header("Access-Control-Max-Age", "600");
            });

        http.Post("/v1/players",
                  [this](const httplib::Request& request, httplib::Response& response) {
                      if (!AddressAllowed(request, response)) return;
                      const std::string address =
                          TruncatedAddress(settings.trustedProxies.ClientAddress(request));
                      // Asked before a sign-up is taken from the allowance, so a barred network
                      // spends none. The current time is passed along because a bar may be
                      // temporary.
                      if (storage.AddressBanned(address, NowMs())) {
                          Fail(response, 403, "sign-ups from this address are barred for now");
                          return;
                      }
                      // The allowance belongs to the truncated address, so the clients of one /24
                      // or /48 share it.
                      if (const int wait = signupLimit.Take(address)) {
                          FailRetry(response, 429, wait,
                                    "too many sign-ups from this address; try again later");
                          return;
                      }
                      // The record gets only the salted hash. The plain secret goes out in this
                      // answer and no other handler returns it, so a client that loses it cannot
                      // ask again.
                      const std::string secret = crypto::RandomHex(32);
                      PlayerRecord player;
                      player.address = address;
                      player.id = crypto::RandomHex(16);
                      player.salt = crypto::RandomHex(16);
                      player.secretHash = crypto::SecretHash(player.salt, secret);
                      player.createdMs = NowMs();
                      storage.CreatePlayer(player);
                      Reply(response, 201, Json{{"player", player.id}, {"secret", secret}});
                  });

        http.Put(R"(/v1/players/([^/]+)/name)", [this](const httplib::Request& request,
                                                       httplib::Response& response,
                                                       const httplib::ContentReader& reader) {
            std::string sent;
            // The body is read before the other checks, so that their refusals leave no unread
            // bytes on a connection that stays open.
            if (!ReadBody(request, response, reader, sent)) return;
            if (!AddressAllowed(request, response)) return;
            const std::string player = Authenticate(request, response);
            if (player.empty()) return;
            // The id in the path must be the authenticated one; knowing another player's id is not
            // enough to rename them.
            if (request.matches[1] != player) {
                Fail(response, 403, "a player may name only themself");
                return;
            }
            const Json body = ParseRequestJson(sent);
            // Text that is not JSON, or nests too deep, arrives as a discarded value, which is no
            // object and so gets the same 400. The string test must come before get_ref, which
            // throws on another type.
            const auto name = body.is_object() ? body.find("name") : body.end();
            if (!body.is_object() || name == body.end() || !name->is_string()) {
                Fail(response, 400, "send {\"name\": \"...\"}");
                return;
            }
            const CheckedName checked = CheckName(name->get_ref<const std::string&>());
            if (!checked.problem.empty()) {
                Fail(response, 400, checked.problem);
                return;
            }
            // The storage decides whether the name is free in the same call that sets it, so there
            // is no separate check here that a second request could slip past.
            if (storage.SetName(player, checked.name, checked.key) == Storage::NameResult::Taken) {
                Fail(response, 409,
                     "the name " + checked.name +
                         " is taken (or one that looks like it): pick another");
                return;
            }
            Reply(response, 200, Json{{"player", player}, {"name", checked.name}});
        });

        http.Post("/v1/runs", [this](const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader& reader) {
            std::string body;
            // The order runs from cheap to costly: limits and authentication, then the session,
            // then decoding, then the storage. Up to AddRun a refusal leaves no run behind.
            if (!ReadBody(request, response, reader, body)) return;
            if (!AddressAllowed(request, response)) return;
            const std::string player = Authenticate(request, response);
            if (player.empty()) return;
            // A second allowance on top of the one Authenticate took from, because a run costs far
            // more to handle than a lookup.
            if (const int wait = runLimit.Take(player)) {
                FailRetry(response, 429, wait, "too many runs from this player; wait a little");
                return;
            }
            // The session is judged before the replay is decoded: a run off its session costs
            // no inflating or parsing.
            const std::int64_t now = NowMs();
            // Filled by the callback below while ParseRunRequest is running, and used again after
            // it. `now` is read once, so expiry, arrival time and creation time all refer to the
            // same moment.
            std::optional<Session> session;
            auto parsed =
                ParseRunRequest(body, [&](const RunRequest& sent) -> std::optional<RequestError> {
                    // The player is passed with the token, so the session is judged as this
                    // player's own.
                    session = ReadSession(sessionKey, player, sent.session);
                    if (!session)
                        return RequestError{403, "the session is not one this server gave you"};
                    if (sent.seed != session->seed)
                        return RequestError{400, "the run's seed " + std::to_string(sent.seed) +
                                                     " is not its session's " +
                                                     std::to_string(session->seed)};
                    // A run that arrives exactly at the expiry time is still taken.
                    if (now > session->expiresMs)
                        return RequestError{
                            422, "the session expired; its game can no longer be ranked"};
                    return std::nullopt;
                });
            // Refusals by the callback and by the parser come back the same way. Past this point
            // `session` has a value, since the callback refuses when there is none.
            if (auto* error = std::get_if<RequestError>(&parsed)) {
                Fail(response, error->status, error->message);
                return;
            }
            auto& sent = std::get<RunRequest>(parsed);
            // Compares the time since the session was issued with the seconds the game takes to
            // play, which come from the parsed request.
            if (ArrivedTooSoon(session->issuedMs, sent.playSeconds, now)) {
                Fail(response, 422,
                     "the run came sooner after its session began than its game takes to play");
                return;
            }
            RunRecord run;
            run.id = crypto::RandomHex(16);
            run.player = player;
            run.replayHash = sent.replayHash;
            run.version = sent.version;
            run.seed = sent.seed;
            run.claimedScore = sent.score;
            run.games = sent.games;
            run.guide = sent.guide;
            // The compressed bytes are kept and moved, not copied. `sent.replayCompressed` must
            // not be read after this; `sent.replayText` is a separate string and is still needed
            // by Admit.
            run.replay = std::move(sent.replayCompressed);
            run.createdMs = now;
            run.session = sent.session;
            run.autoplay = sent.autoplay;
            run.address = TruncatedAddress(settings.trustedProxies.ClientAddress(request));
            // One player cannot fill the disk, whatever the number of their runs.
            if (storage.StoredReplayBytes(player) + static_cast<std::int64_t>(run.replay.size()) >
                settings.playerReplayBytes) {
                Fail(response, 413,
                     "this player's runs keep as much replay as the server allows (" +
                         std::to_string(settings.playerReplayBytes / 1024) + " KiB)");
                return;
            }
            // Another version's replay would play differently here: no need to play it.
            if (run.version != settings.verify.version) {
                // The run is not turned away: it goes on and is stored as refused, so its player
                // can look up the reason. It gets its finish time here because it is never queued.
                run.status = RunStatus::Refused;
                run.reason = "the run was made by version " + run.version + ", the server plays " +
                             settings.verify.version;
                run.finishedMs = run.createdMs;
            }
            // Frame times no window keeps, too many runs pending, a claim the board cannot show.
            if (const Admission admitted = verifier.Admit(run, sent.replayText);
                admitted.status != 0) {
                // A status of 0 means admitted; any other is the HTTP status to answer with.
                // Nothing has been stored yet.
                if (admitted.retryAfterSeconds > 0)
                    FailRetry(response, admitted.status, admitted.retryAfterSeconds,
                              admitted.error);
                else
                    Fail(response, admitted.status, admitted.error);
                return;
            }
            // When an earlier run stands in the way, `created` is false and `added.run` is that
            // stored run, not the new one. The tests below sort out which kind of repeat it is.
            Storage::AddResult added = storage.AddRun(run);
            // 202 says the run is accepted but its outcome may still be open; the client asks GET
            // /v1/runs/ID for it.
            int status = 202;
            if (!added.created) {
                const RunRecord& stored = added.run;
                // The same replay under a different session is a copy, whoever sends it.
                if (stored.session != run.session) {
                    Fail(response, 409,
                         "the replay is a copy of a run already sent: only its own player's game "
                         "is ranked");
                    return;
                }
                // Same session, but another replay: a session yields one run, and the first one
                // stored holds its place.
                if (stored.replayHash != run.replayHash) {
                    Fail(response, 409, "the session already gave a run with another replay");
                    return;
                }
                // The claim is the score together with the two flags; a change in one of them
                // makes it a different claim.
                const bool sameClaim = stored.claimedScore == run.claimedScore &&
                                       stored.guide == run.guide && stored.autoplay == run.autoplay;
                // A claim may be corrected only when the stored run was refused and the new one
                // could be verified now. If a claim of 500 was refused, sending the same game with
                // 480 has it judged again, while 500 once more just returns the stored refusal. A
                // missing replay is put back before RejudgeRun, so that it is there when the run
                // is checked.
                const bool rejudged = !sameClaim && stored.status == RunStatus::Refused &&
                                      run.status == RunStatus::Pending;
                // A replay dropped for its age comes back with the game sent again.
                if (rejudged && stored.replay.empty()) storage.KeepReplay(stored.id, run.replay);
                if (sameClaim) {
                    // Sending the same run twice is harmless: a client that lost the first answer
                    // gets the stored run with 200 and no second one is made.
                    status = 200;
                } else if (rejudged && storage.RejudgeRun(stored.id, run.claimedScore, run.guide,
                                                          run.autoplay, now)) {
                    // The same game with its claim corrected: judged again as it stands now.
                    added.run = *storage.FindRun(stored.id);
                } else {
                    Fail(response, 409,
                         "the session's run is ranked or still being checked (or was judged "
                         "already with the same version): its claim cannot change");
                    return;
                }
            }
            // Uses the stored run's id, which differs from `run.id` when the run was sent before.
            // A pending run sent again is offered to the queue again, and one already judged skips
            // this.
            if (added.run.status == RunStatus::Pending && !verifier.Enqueue(added.run.id)) {
                // Stored: it is verified once the queue has room (or when sent again).
                FailRetry(response, 503, 30,
                          "the server has too many runs to check; send it again later");
                return;
            }
            Reply(response, status, RunJson(added.run));
        });

        http.Post("/v1/sessions",
                  [this](const httplib::Request& request, httplib::Response& response) {
                      if (!AddressAllowed(request, response)) return;
                      const std::string player = Authenticate(request, response);
                      if (player.empty()) return;
                      // The issue time is moved back by the setting. With 60,000 ms the session
                      // looks a minute old at birth, which gives ArrivedTooSoon that much slack.
                      const Session session =
                          IssueSession(sessionKey, player, NowMs() - settings.backdateSessionsMs);
                      Reply(response, 201,
                            Json{{"session", session.token},
                                 {"seed", session.seed},
                                 {"issued", session.issuedMs},
                                 {"expires", session.expiresMs}});
                  });

        http.Get(R"(/v1/runs/([^/]+))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     if (!AddressAllowed(request, response)) return;
                     const std::string player = Authenticate(request, response);
                     if (player.empty()) return;
                     const std::string id = request.matches[1];
                     const auto run = IsId(id) ? storage.FindRun(id) : std::nullopt;
                     // Another player's run gets the same 404 as one that does not exist, so the
                     // answer does not reveal that the id is in use.
                     if (!run || run->player != player) {
                         Fail(response, 404, "no such run");
                         return;
                     }
                     Reply(response, 200, RunJson(*run));
                 });

        http.Get("/v1/leaderboard", [this](const httplib::Request& request,
                                           httplib::Response& response) {
            if (!AddressAllowed(request, response)) return;
            const std::string player = Authenticate(request, response);
            if (player.empty()) return;
            long limit = 10;
            if (request.has_param("limit")) {
                const std::string text = request.get_param_value("limit");
                char* end = nullptr;
                limit = std::strtol(text.c_str(), &end, 10);
                // `end` must stand at the end of the text, so 25 passes and 25x does not. A number
                // too large for long becomes the largest long and fails the upper bound.
                if (text.empty() || *end != '\0' || limit < 1 || limit > 100) {
                    Fail(response, 400, "limit must be a whole number from 1 to 100");
                    return;
                }
            }
            Board board = Board::Players;
            if (request.has_param("board")) {
                // An unknown board name is refused rather than replaced by the default, so a
                // misspelling does not quietly show the wrong ranking.
                const auto named = BoardFromName(request.get_param_value("board"));
                if (!named) {
                    Fail(response, 400, "board must be players or autoplay");
                    return;
                }
                board = *named;
            }
            // Made an array from the start, because a default Json is null and an empty board
            // would then be sent as null instead of [].
            Json entries = Json::array();
            for (const auto& entry : storage.Leaderboard(static_cast<std::size_t>(limit), board))
                entries.push_back(Json{{"rank", entry.rank},
                                       {"player", entry.player},
                                       {"name", NameJson(entry.name)},
                                       {"score", entry.score}});
            // Looked up apart from the entries, so players see their own rank even when it lies
            // beyond `limit`; without a standing on this board, `you` is null.
            const auto standing = storage.StandingOf(player, board);
            Reply(response, 200,
                  Json{{"entries", entries},
                       {"you", standing ? Json{{"rank", standing->rank}, {"best", standing->best}}
                                        : Json(nullptr)}});
        });
    }
};

Server::Server(Storage& storage, ServerSettings settings)
    : impl_(std::make_unique<Impl>(storage, std::move(settings))) {}

// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
Server::~Server() = default;

// Returns the port in use, or -1 when the configured one cannot be bound. Port 0 asks for any free
// port, and the caller learns from the result which one it became.
int Server::Bind() {
    if (impl_->settings.port == 0) return impl_->http.bind_to_any_port(impl_->settings.host);
    return impl_->http.bind_to_port(impl_->settings.host, impl_->settings.port)
               ? impl_->settings.port
               : -1;
}

// Blocks for the server's whole run. Old names get their keys and waiting runs are put back in the
// queue before the first request is answered.
void Server::Serve() {
    impl_->KeyOldNames();
    impl_->cleaner = std::thread([this] { impl_->Clean(); });
    impl_->verifier.Refill();
    impl_->http.listen_after_bind();
    {
        // Setting the flag under the mutex keeps it from falling between the cleaner's test and
        // its sleep, where the wake-up would be lost and the join could last a day.
        std::lock_guard lock(impl_->cleanerMutex);
        impl_->stopping = true;
    }
    impl_->cleanerWake.notify_all();
    // The thread has to be joined before Impl goes, as destroying a joinable std::thread ends the
    // process.
    impl_->cleaner.join();
}

// Only ends the listening; Serve, on its own thread, then returns from listen_after_bind and stops
// the cleaner.
void Server::Stop() {
    impl_->http.stop();
}

}  // namespace server
