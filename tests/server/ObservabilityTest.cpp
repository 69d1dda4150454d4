// What a server tells its operator: /healthz, /metrics in the Prometheus text format, and its
// key=value log lines on stderr, read from a real server process while it verifies runs.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "server/Log.h"
#include "server/LoggedServer.h"
#include "server/Metrics.h"
#include "server/PostgresServer.h"
#include "server/ServerProcess.h"
#include "support/TempDir.h"

namespace {
using namespace server_testing;

// A server whose stderr goes to a file of the test's, read back whole.
class StderrServer {
public:
    // Lends the test's fd 2 to the child while it is spawned: save the old stderr, put the log in
    // its place, start the server, put the old one back. The order matters, because the child
    // keeps whatever fd 2 is at the moment it starts.
    explicit StderrServer(std::vector<std::string> args) {
        std::fflush(stderr);
        const int saved = dup(2);
        // O_APPEND puts each write at the end of the file, and O_CLOEXEC closes this extra
        // descriptor in the child, which needs just fd 2.
        const int log = open(Path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // Without a saved copy the old stderr could not be restored, so then the redirect is left
        // out and the log stays empty.
        if (saved >= 0 && log >= 0) dup2(log, 2);
        process_ = std::make_unique<ServerProcess>(std::move(args));
        if (saved >= 0) dup2(saved, 2), close(saved);
        if (log >= 0) close(log);
    }
    httplib::Client Client() const { return process_->Client(); }
    std::vector<std::string> Lines() const {
        // Opens the file afresh on each call, so a caller that polls sees lines written since the
        // last one.
        std::ifstream file(Path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
    /// Lines of `event` at `level` that have every one of `parts` ("key=value").
    std::vector<std::string> Events(const std::string& level, const std::string& event,
                                    const std::vector<std::string>& parts = {}) const {
        std::vector<std::string> found;
        for (const std::string& line : Lines()) {
            // The leading space anchors each key at its start, but the end is open: "score="
            // matches a score of whatever value, and "status=20" would match status=202.
            bool all = line.find(" level=" + level + " event=" + event) != std::string::npos;
            for (const std::string& part : parts)
                all = all && line.find(" " + part) != std::string::npos;
            if (all) found.push_back(line);
        }
        return found;
    }

private:
    std::filesystem::path Path() const { return dir_.Path() / "stderr.log"; }
    // Declared before process_, so it exists when the constructor opens the log and is destroyed
    // after the server object.
    testing_support::TempDir dir_;
    std::unique_ptr<ServerProcess> process_;
};

// The exposition text as samples ("name{labels}" to value), every line checked: comments are
// # HELP / # TYPE, every sample is NAME{labels} VALUE of a family whose TYPE came before it.
struct Exposition {
    // Keys are the sample's name and label set exactly as printed, so a lookup must give the
    // labels in the server's order.
    std::map<std::string, double> samples;
    std::map<std::string, std::string> types;
    // Collected instead of asserted, so that Parse needs no test context and callers can print the
    // first one.
    std::vector<std::string> problems;

    // A missing sample reads as -1, which keeps it apart from a real 0: expecting 0 also proves
    // that the series is exposed.
    double operator[](const std::string& key) const {
        const auto found = samples.find(key);
        return found == samples.end() ? -1 : found->second;
    }
};

// Goes line by line, because a TYPE counts only for the samples after it. A bad line is noted in
// problems, and parsing goes on with the next. An empty line is a problem too, as it matches
// neither pattern.
Exposition Parse(const std::string& text) {
    // Group 1 is the name, group 2 the whole label set with its braces, group 4 the value; group 3
    // is just the last repeated label. Label values with a quote or a backslash do not match, so
    // an escaped one is reported.
    static const std::regex sample(
        R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[a-zA-Z_][a-zA-Z0-9_]*="[^"\\\n]*")"
        R"((,[a-zA-Z_][a-zA-Z0-9_]*="[^"\\\n]*")*\})? ([^ ]+)$)");
    static const std::regex comment(R"(^# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) (.+)$)");
    Exposition parsed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, comment)) {
            if (match[1] == "TYPE") parsed.types[match[2]] = match[3];
            continue;
        }
        if (!std::regex_match(line, match, sample)) {
            parsed.problems.push_back("not a sample: " + line);
            continue;
        }
        std::string family = match[1];
        // Histogram samples carry a suffix that their TYPE line lacks: x_seconds_bucket belongs to
        // x_seconds. The suffix is cut only if the full name has no TYPE and the shortened one
        // has, so a counter that is itself named x_count keeps its name.
        for (const std::string suffix : {"_bucket", "_sum", "_count"})
            if (!parsed.types.contains(family) && family.ends_with(suffix) &&
                parsed.types.contains(family.substr(0, family.size() - suffix.size())))
                family = family.substr(0, family.size() - suffix.size());
        if (!parsed.types.contains(family)) parsed.problems.push_back("no TYPE before: " + line);
        const std::string value = match[4];
        char* end = nullptr;
        // strtod also reads "+Inf" and "NaN", which the format allows. Stopping before the end of
        // the string means trailing characters, reported below.
        const double number = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0') parsed.problems.push_back("not a number: " + line);
        // emplace does not overwrite, so a repeated name and label set keeps its first value and
        // is reported.
        if (!parsed.samples.emplace(match[1].str() + match[2].str(), number).second)
            parsed.problems.push_back("twice: " + line);
    }
    return parsed;
}

Exposition ReadMetrics(httplib::Client& client) {
    const auto result = client.Get("/metrics");
    // A failed request becomes a problem, so the callers' check for an empty list fails with a
    // readable message.
    if (!result) return Exposition{{}, {}, {"no answer"}};
    EXPECT_EQ(result->status, 200);
    // rfind from position 0 is a prefix test, so a charset may follow the version.
    EXPECT_EQ(result->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
    return Parse(result->body);
}

// Each histogram series counts up bucket by bucket to +Inf, which is its _count.
void ExpectHistogramsWhole(const Exposition& metrics) {
    // Pairs of upper bound and cumulative count, grouped by the key with its le label taken out.
    std::map<std::string, std::vector<std::pair<double, double>>> series;  // by name and labels
    for (const auto& [key, value] : metrics.samples) {
        const std::size_t le = key.find("le=\"");
        if (key.find("_bucket{") == std::string::npos || le == std::string::npos) continue;
        const std::size_t close = key.find('"', le + 4);
        const std::string bound = key.substr(le + 4, close - le - 4);
        // Drops "_bucket" and everything from le on: x_bucket{operation="add_run",le="0.5"}
        // becomes x{operation="add_run", with the comma left at the end, and x_bucket{le="0.5"}
        // becomes x{.
        const std::string name =
            key.substr(0, key.find("_bucket{")) + key.substr(key.find('{'), le - key.find('{'));
        // HUGE_VAL stands for +Inf, so that this bucket sorts last.
        series[name].emplace_back(bound == "+Inf" ? HUGE_VAL : std::strtod(bound.c_str(), nullptr),
                                  value);
    }
    EXPECT_FALSE(series.empty());
    for (auto& [name, buckets] : series) {
        // The samples come from a map ordered by text, where "10" precedes "2"; the counts can be
        // compared only once the bounds are in numeric order.
        std::sort(buckets.begin(), buckets.end());
        for (std::size_t i = 1; i < buckets.size(); ++i)
            EXPECT_LE(buckets[i - 1].second, buckets[i].second) << name;
        // Stops here if the +Inf bucket is missing, since the last count would then not be the
        // total compared with _count below.
        ASSERT_EQ(buckets.back().first, HUGE_VAL) << name;
        // "name{labels," back to "name_count{labels}".
        const std::string base = name.substr(0, name.find('{'));
        std::string labels = name.substr(name.find('{') + 1);
        // Removes the trailing comma. A histogram whose sole label is le has nothing left here,
        // and its count is looked up without braces.
        if (!labels.empty()) labels.pop_back();
        const std::string count = base + "_count" + (labels.empty() ? "" : "{" + labels + "}");
        EXPECT_EQ(metrics[count], buckets.back().second) << count;
    }
}

// Returns the body and hands back status and Retry-After through the references. With no answer at
// all the status is 0 and the body is null, so the callers' status checks fail rather than crash.
Json Health(httplib::Client& client, int& status, std::string& retryAfter) {
    const auto result = client.Get("/healthz");
    status = result ? result->status : 0;
    retryAfter = result ? result->get_header_value("Retry-After") : "";
    // Passing false turns off exceptions: a body that is not JSON gives a discarded value, which
    // fails the comparisons.
    return result ? Json::parse(result->body, nullptr, false) : Json();
}

// The start of a key, left open on purpose: a caller appends the status label and the closing
// brace.
const std::string kRuns = R"(drop_eleven_http_requests_total{method="POST",route="/v1/runs",)";

TEST(ObservabilityTest, HealthAndMetricsFollowRunsBeingVerified) {
    // The limits are raised because the loop below polls three routes every 50 ms, which must not
    // be turned away. Debug level is needed for the request lines checked at the end.
    StderrServer server({"--workers", "2", "--log-level", "debug", "--rate-limit", "1000/1000",
                         "--run-limit", "1000/1000"});
    httplib::Client client = server.Client();
    const Exposition before = ReadMetrics(client);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(before.problems.empty()) << before.problems.front();
    EXPECT_EQ(before.types.at("drop_eleven_http_requests_total"), "counter");
    EXPECT_EQ(before.types.at("drop_eleven_verify_duration_seconds"), "histogram");
    EXPECT_EQ(before.types.at("drop_eleven_runs_pending"), "gauge");
    EXPECT_EQ(before.types.at("drop_eleven_verify_children"), "gauge");
    // Zero rather than the -1 of a missing sample: both counters must be exposed before the first
    // run.
    EXPECT_EQ(before["drop_eleven_runs_verified_total"], 0);
    EXPECT_EQ(before[R"(drop_eleven_runs_refused_total{reason="game_overs"})"], 0);

    // Two whole games, accepted, and an idle one, refused for ending before its game over.
    const Player ada = NewPlayer(client), bob = NewPlayer(client);
    std::vector<std::string> runs;
    // The runs are posted in the order of the players given, so runs[0] is ada's and runs[1]
    // bob's; the idle run added below makes runs[2] ada's again. Later checks rely on these
    // positions.
    for (const SessionRun& played : PlaySessions(client, {ada, bob})) {
        const Player& who = runs.empty() ? ada : bob;
        const Reply posted = Call(client, "POST", "/v1/runs", who.Auth(), RunBody(played).dump());
        ASSERT_EQ(posted.status, 202) << posted.body.dump();
        runs.push_back(posted.body["run"]);
    }
    const Reply idle = PostIdleRun(client, ada, 600);
    ASSERT_EQ(idle.status, 202) << idle.body.dump();
    runs.push_back(idle.body["run"]);

    // Read while they are played: always whole and well formed.
    std::set<std::string> statuses;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Each run is asked for with the token of the player who sent it.
        const Player& who = i == 1 ? bob : ada;
        for (;;) {
            int status = 0;
            std::string retryAfter;
            const Json health = Health(client, status, retryAfter);
            ASSERT_EQ(status, 200) << health.dump();
            EXPECT_EQ(health["database"], "ok");
            EXPECT_TRUE(health["pending"].is_number_unsigned()) << health.dump();
            EXPECT_TRUE(health["verifying"].is_number_unsigned()) << health.dump();
            const Exposition during = ReadMetrics(client);
            EXPECT_TRUE(during.problems.empty()) << during.problems.front();
            const Reply run = Call(client, "GET", "/v1/runs/" + runs[i], who.Auth());
            // A run leaves the loop once it has a verdict, whichever it is; the set gathers the
            // verdicts, and two accepted and one refused come out as two entries.
            if (run.body["status"] != "pending") {
                statuses.insert(run.body["status"].get<std::string>());
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_EQ(statuses, (std::set<std::string>{"accepted", "refused"}));

    const Exposition after = ReadMetrics(client);
    // Fatal, unlike the checks in the loop, because the exact counts that follow mean little if
    // the text did not parse.
    ASSERT_TRUE(after.problems.empty()) << after.problems.front();
    // The verified counter takes accepted runs alone, while the duration histogram takes each run
    // judged: 2 accepted and 1 refused make 3.
    EXPECT_EQ(after["drop_eleven_runs_verified_total"], 2);
    EXPECT_EQ(after[R"(drop_eleven_runs_refused_total{reason="game_overs"})"], 1);
    EXPECT_EQ(after["drop_eleven_verify_duration_seconds_count"], 3);
    EXPECT_GT(after["drop_eleven_verify_duration_seconds_sum"], 0);
    EXPECT_EQ(after["drop_eleven_verify_children"], 0);
    EXPECT_EQ(after["drop_eleven_runs_pending"], 0);
    EXPECT_EQ(after[kRuns + R"(status="202"})"], 3);
    // At least 3, since each of the three runs is polled once or more, and each poll reads the
    // health too. How often depends on how long verification takes.
    EXPECT_GE(
        after[R"(drop_eleven_http_requests_total{method="GET",route="/v1/runs/:id",status="200"})"],
        3);
    EXPECT_GE(
        after[R"(drop_eleven_http_requests_total{method="GET",route="/healthz",status="200"})"], 3);
    EXPECT_GE(after[R"(drop_eleven_storage_duration_seconds_count{operation="add_run"})"], 3);
    EXPECT_GE(after[R"(drop_eleven_storage_duration_seconds_count{operation="finish_run"})"], 3);
    ExpectHistogramsWhole(after);
    // Labels are route patterns: no run id or player id appears in them.
    for (const auto& [key, value] : after.samples)
        for (const std::string& id : {runs[0], ada.id})
            EXPECT_EQ(key.find(id), std::string::npos) << key;

    // A path no route serves is counted as "other", whatever it was.
    EXPECT_EQ(Call(client, "GET", "/v1/runs/" + runs[0] + "/x%0a", ada.Auth()).status, 404);
    const Exposition unknown = ReadMetrics(client);
    EXPECT_GE(
        unknown[R"(drop_eleven_http_requests_total{method="GET",route="other",status="404"})"], 1);

    // At debug, a line each request and each verdict.
    EXPECT_EQ(server
                  .Events("debug", "request",
                          {"method=POST", "route=/v1/runs", "status=202", "address=127.0.0.0/24"})
                  .size(),
              3u);
    EXPECT_FALSE(server.Events("debug", "request", {"route=other", "status=404"}).empty());
    // The first two runs are the whole games. "score=" asks just that a score is given, as its
    // value depends on the game played.
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(server.Events("info", "verdict", {"run=" + runs[i], "status=accepted", "score="})
                      .size(),
                  1u)
            << runs[i];
    EXPECT_EQ(server
                  .Events("info", "verdict",
                          {"run=" + runs[2], "status=refused", "reason_kind=game_overs"})
                  .size(),
              1u);
    // Nothing from outside reaches a line raw: the %0a path stays out of it.
    for (const std::string& line : server.Lines())
        EXPECT_EQ(line.find("/x"), std::string::npos) << line;
}

TEST(ObservabilityTest, LogLevelsSayWhichLinesAreWritten) {
    // Tells whether debug request lines and info verdict lines should appear at the given level.
    struct Case {
        const char* level;
        bool requests, verdicts;
    };
    for (const Case& given :
         {Case{"info", false, true}, Case{"warn", false, false}, Case{"error", false, false}}) {
        SCOPED_TRACE(given.level);
        // A new server and log file for each level, so lines from one case cannot satisfy another.
        StderrServer server({"--workers", "1", "--log-level", given.level});
        httplib::Client client = server.Client();
        const Player player = NewPlayer(client);
        const Reply idle = PostIdleRun(client, player, 600);
        ASSERT_EQ(idle.status, 202) << idle.body.dump();
        // The verdict itself must be the same at each level; the level changes only what is
        // logged.
        EXPECT_EQ(WaitForVerdict(client, player, idle.body["run"])["status"], "refused");
        // The verdict's line is written once it is stored: give it a moment.
        for (int i = 0; i < 20 && given.verdicts && server.Events("info", "verdict").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(!server.Events("debug", "request").empty(), given.requests);
        // Compares presence with the expected flag, so the same check covers both a line that must
        // be there and one that must not.
        EXPECT_EQ(!server.Events("info", "verdict", {"run=" + idle.body["run"].get<std::string>()})
                       .empty(),
                  given.verdicts);
    }
}

TEST(ObservabilityTest, HealthSaysWhenTheDatabaseIsOutOfReach) {
    // Held by pointer so that it can be destroyed in the middle of the test while the server runs
    // on.
    auto postgres = std::make_unique<PostgresServer>();
    // Skips rather than fails where PostgreSQL cannot be run.
    if (!postgres->Available()) GTEST_SKIP() << postgres->WhyNot();
    const std::string url = postgres->CreateDatabase();
    ASSERT_FALSE(url.empty());
    ServerProcess server({"--database", url});
    httplib::Client client = server.Client();
    int status = 0;
    std::string retryAfter;
    // Compares the whole object, so an added or missing field fails as well. Nothing has been
    // posted, hence both counts are 0.
    EXPECT_EQ(Health(client, status, retryAfter),
              Json({{"database", "ok"}, {"pending", 0}, {"verifying", 0}}));
    EXPECT_EQ(status, 200);

    postgres.reset();  // stopped, its data gone
    const Json down = Health(client, status, retryAfter);
    EXPECT_EQ(status, 503) << down.dump();
    // The counts are absent here, not reported as 0.
    EXPECT_EQ(down, Json({{"database", "unavailable"}}));
    // atoi gives 0 for a missing or non-numeric header, so this checks both that Retry-After is
    // there and that it is at least a second.
    EXPECT_GE(std::atoi(retryAfter.c_str()), 1);
    // The metrics are the server's own: they answer all the same, the failure counted.
    const Exposition metrics = ReadMetrics(client);
    EXPECT_TRUE(metrics.problems.empty()) << metrics.problems.front();
    // The test sends no player request; the health probe alone is expected to leave an error under
    // this operation.
    EXPECT_GE(metrics[R"(drop_eleven_storage_errors_total{operation="find_player"})"], 1);
}

// Values from outside reach a log line bounded, and with nothing that could end or fake one.
TEST(ObservabilityTest, LogValuesAreEscapedAndBounded) {
    struct Case {
        std::string value, written;
    };
    // Longer than the 160 characters expected to be kept before the "...".
    const std::string longText(300, 'a');
    // Plain values stay bare; an empty one, or one with a space, is quoted so that it still reads
    // as one value. Quotes, backslashes, control characters and non-ASCII bytes become \xNN inside
    // the quotes. The escape goes byte by byte: the two UTF-8 bytes of the accented letter give
    // \xc3\xa9.
    for (const Case& given : {
             Case{"plain-value_1.2:3/4", "plain-value_1.2:3/4"},
             Case{"", "\"\""},
             Case{"two words", "\"two words\""},
             Case{"a\nlevel=error event=fake", "\"a\\x0alevel=error event=fake\""},
             Case{"quote\" back\\slash", "\"quote\\x22 back\\x5cslash\""},
             Case{"\x1b[31m\x7f", "\"\\x1b[31m\\x7f\""},
             Case{"caf\xc3\xa9", "\"caf\\xc3\\xa9\""},
             Case{longText, "\"" + std::string(160, 'a') + "...\""},
         }) {
        std::string out;
        server::AppendLogValue(out, given.value);
        EXPECT_EQ(out, given.written) << given.value;
    }
}

TEST(ObservabilityTest, PathsAreCountedByTheirRoute) {
    struct Case {
        const char* path;
        const char* route;
    };
    // An id segment may be any text but not empty, and matching is exact: a further segment or a
    // trailing slash gives "other". This keeps the set of route labels fixed, however many paths
    // clients try.
    for (const Case& given : {
             Case{"/v1/players", "/v1/players"},
             Case{"/v1/players/abc/name", "/v1/players/:id/name"},
             Case{"/v1/players//name", "other"},
             Case{"/v1/players/abc/name/x", "other"},
             Case{"/v1/runs", "/v1/runs"},
             Case{"/v1/runs/0123", "/v1/runs/:id"},
             Case{"/v1/runs/", "other"},
             Case{"/v1/runs/a/b", "other"},
             Case{"/v1/sessions", "/v1/sessions"},
             Case{"/v1/leaderboard", "/v1/leaderboard"},
             Case{"/healthz", "/healthz"},
             Case{"/metrics", "/metrics"},
             Case{"/metrics/", "other"},
             Case{"", "other"},
         })
        EXPECT_STREQ(server::RouteName(server::RouteOf(given.path)), given.route) << given.path;
}

}  // namespace
