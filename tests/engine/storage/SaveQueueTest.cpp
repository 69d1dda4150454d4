/*
 * Checks how a SaveQueue orders, replaces, reports and finishes its writes, using in-memory writes
 * in place of a disk. With the writer thread built in, a table of scripted steps runs against a
 * write that blocks at a gate, so the test decides when each write ends and can hand in more
 * snapshots meanwhile. Outcomes are matched to snapshots by generation number and compared as one
 * string, the started writes as another. Without the thread the table is skipped, and a separate
 * test checks that Submit does the whole write itself.
 */
#include "engine/storage/SaveQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace engine {
namespace {

using namespace std::chrono_literals;

/// A write the test lets end one at a time. It records what it was given; content starting with
/// "bad" fails.
class GatedWrite {
public:
    // The returned function keeps a pointer to this object, so the GatedWrite must outlive the
    // queue that holds it.
    SaveQueue::Write Function() {
        return [this](std::string_view content, std::string& error) {
            std::unique_lock lock(mutex_);
            // Recorded before the gate, so a write counts as started while it is still held there.
            started_.emplace_back(content);
            changed_.notify_all();
            // Waiting gives up the mutex, which lets the test thread call Release, Open or
            // StartedCount while a write is held.
            changed_.wait(lock, [this] { return open_ || permits_ > 0; });
            if (!open_) --permits_;
            if (content.starts_with("bad")) {
                error = "refused";
                return false;
            }
            return true;
        };
    }
    /// Blocks until `count` writes have started; false after a long while.
    bool AwaitStarted(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return started_.size() >= count; });
    }
    std::size_t StartedCount() {
        std::lock_guard lock(mutex_);
        return started_.size();
    }
    // The permit is counted, not just signalled: given before a write reaches the gate, it still
    // lets that write pass.
    void Release() {
        std::lock_guard lock(mutex_);
        ++permits_;
        changed_.notify_all();
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::string Started() {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& content : started_)
            out += (out.empty() ? "" : " ") + content;
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    int permits_ = 0;
    bool open_ = false;
};

struct QueueCase {
    const char* name;
    // "X" hands in snapshot X; "X!" does and waits until its write has started; "end" lets the
    // running write end and waits for its outcome; "close" lets every write through and
    // destroys the queue. Every case then lets all writes through and waits.
    std::vector<std::string> steps;
    // The snapshots written, in order.
    std::string written;
    // Each write's outcome, in order; not checked after "close".
    std::string outcomes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const QueueCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

const QueueCase kQueueCases[] = {
    {"OneSnapshotIsWritten", {"A"}, "A", "A:ok"},
    {"ASnapshotHandedInDuringAWriteWaitsForIt", {"A!", "B"}, "A B", "A:ok B:ok"},
    {"TheNewestWaitingSnapshotReplacesOlderOnes", {"A!", "B", "C", "D"}, "A D", "A:ok D:ok"},
    {"AfterAWriteEndsTheNextSnapshotStartsAtOnce",
     {"A!", "end", "B!", "end", "C"},
     "A B C",
     "A:ok B:ok C:ok"},
    {"AFailureIsReportedAndTheSnapshotBehindItIsStillWritten",
     {"bad!", "B"},
     "bad B",
     "bad:refused B:ok"},
    {"AFailureEndsNothing", {"bad!", "end", "B"}, "bad B", "bad:refused B:ok"},
    {"ClosingWritesWhatRunsAndWhatWaits", {"A!", "B", "C", "close"}, "A C", ""},
};

class SaveQueueRules : public testing::TestWithParam<QueueCase> {};

TEST_P(SaveQueueRules, WritesInOrderOneAtATimeNewestLast) {
#if !DROP_ELEVEN_SAVE_THREAD
    GTEST_SKIP() << "the writer thread's rules; without threads each write runs in Submit";
#endif
    const QueueCase& tested = GetParam();
    GatedWrite write;
    auto queue = std::make_unique<SaveQueue>(write.Function());
    // Replaced snapshots leave gaps in the outcomes: for A!, B, C, D the generations reported are
    // 1 and 4, which this map turns back into A and D.
    std::map<std::uint64_t, std::string> names;
    std::vector<SaveQueue::Outcome> outcomes;
    auto collect = [&] {
        // Taken into a fresh vector and then appended, because TakeOutcomes leaves only the newly
        // taken outcomes in the vector it is given.
        std::vector<SaveQueue::Outcome> taken;
        queue->TakeOutcomes(taken);
        outcomes.insert(outcomes.end(), taken.begin(), taken.end());
    };
    std::uint64_t generation = 0;
    for (const std::string& step : tested.steps) {
        SCOPED_TRACE("step " + step);
        if (step == "end") {
            const std::size_t before = outcomes.size();
            write.Release();
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (outcomes.size() == before && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
                if (queue->HasOutcomes()) collect();
            }
            ASSERT_EQ(outcomes.size(), before + 1) << "the write did not end";
        } else if (step == "close") {
            // The gate must open before the reset: destroying the queue waits for its writes, and
            // a write held at the gate would never end.
            write.Open();
            queue.reset();
            break;
        } else {
            const bool awaitStart = step.back() == '!';
            const std::string name = awaitStart ? step.substr(0, step.size() - 1) : step;
            // Counted before Submit, since the writer may start at once. For "B!" after A this is
            // 1, so the wait is for a second start; counted later it could be 2, and the wait
            // would time out.
            const std::size_t startedBefore = write.StartedCount();
            names[++generation] = name;
            queue->Submit(name, generation);
            // No race here: the gate is shut and "end" has used up its permit, so the snapshot
            // just handed in cannot have finished.
            EXPECT_TRUE(queue->Busy());
            if (awaitStart) {
                ASSERT_TRUE(write.AwaitStarted(startedBefore + 1));
            }
        }
    }
    write.Open();
    // After "close" there is no queue left to ask for outcomes, so only the started writes are
    // compared.
    if (queue) {
        queue->Wait();
        EXPECT_FALSE(queue->Busy());
        collect();
        std::string described;
        for (const SaveQueue::Outcome& outcome : outcomes) {
            described += (described.empty() ? "" : " ") + names[outcome.generation] + ":" +
                         (outcome.written ? "ok" : outcome.error);
        }
        EXPECT_EQ(described, tested.outcomes);
    }
    EXPECT_EQ(write.Started(), tested.written);
}

INSTANTIATE_TEST_SUITE_P(SaveQueue, SaveQueueRules, testing::ValuesIn(kQueueCases),
                         [](const testing::TestParamInfo<QueueCase>& testCase) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique.
                             return std::string(testCase.param.name);
                         });

#if !DROP_ELEVEN_SAVE_THREAD
// Without threads nothing waits: every snapshot is written whole within its Submit, in the order
// handed in, and each outcome reaches TakeOutcomes as the writer thread's would.
TEST(SaveQueueWithoutThreads, EveryWriteEndsInItsSubmitAndIsReportedInOrder) {
    std::vector<std::string> written;
    auto queue = std::make_unique<SaveQueue>([&](std::string_view content, std::string& error) {
        written.emplace_back(content);
        if (!content.starts_with("bad")) return true;
        error = "refused";
        return false;
    });
    std::vector<SaveQueue::Outcome> outcomes;
    std::uint64_t generation = 0;
    for (const char* content : {"A", "bad", "B"}) {
        SCOPED_TRACE(content);
        queue->Submit(content, ++generation);
        // Generations count from 1, so the latest one equals the number of snapshots handed in so
        // far.
        EXPECT_EQ(written.size(), generation) << "written before Submit returns";
        EXPECT_FALSE(queue->Busy());
        ASSERT_TRUE(queue->HasOutcomes());
        queue->TakeOutcomes(outcomes);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].generation, generation);
        EXPECT_EQ(outcomes[0].written, content[0] != 'b');
        EXPECT_EQ(outcomes[0].error, content[0] != 'b' ? "" : "refused");
        EXPECT_FALSE(queue->HasOutcomes());
    }
    // Two snapshots before anyone looks: both written, both reported, oldest first.
    queue->Submit("C", ++generation);
    queue->Submit("D", ++generation);
    queue->Wait();
    queue->TakeOutcomes(outcomes);
    ASSERT_EQ(outcomes.size(), 2u);
    // C has the generation before D's, so this pair of checks fixes the order as well as the
    // count.
    EXPECT_EQ(outcomes[0].generation, generation - 1);
    EXPECT_EQ(outcomes[1].generation, generation);
    queue.reset();
    EXPECT_EQ(written, (std::vector<std::string>{"A", "bad", "B", "C", "D"}))
        << "nothing more at the close";
}
#endif

}  // namespace
}  // namespace engine
