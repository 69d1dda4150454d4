// Claims on pending runs, over both stores: what keeps two servers (or a server and the one
// before its restart) from playing one run at once. Times are given, so nothing waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/PostgresServer.h"
#include "server/ServerProcess.h"
#include "server/Storage.h"
#include "support/TempDir.h"

namespace {
using namespace server_testing;
using server::Storage;

struct StoreKind {
    const char* name;
    std::function<std::unique_ptr<Storage>(const testing_support::TempDir&)> open;
};

class RunClaims : public testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        if (std::string(GetParam().name) == "PostgreSQL") {
            PostgresServer& postgres = PostgresServer::Shared();
            SKIP_WITHOUT_POSTGRES(postgres);
        }
        store_ = GetParam().open(dir_);
        ASSERT_NE(store_, nullptr);
    }

    // Run `n` of player `player`, received at `n` ms, from `address`.
    server::RunRecord Pending(int n, int player, const std::string& address = "") {
        server::RunRecord run = StoredRun(RecordedRun{}, StoredPlayer(player).id, n);
        run.replayHash = std::string(63, '0') + static_cast<char>('a' + n);
        run.address = address;
        return run;
    }

    std::vector<std::string> ClaimableIds(std::int64_t nowMs) {
        std::vector<std::string> ids;
        for (const auto& run : store_->ClaimableRuns(nowMs, 100))
            ids.push_back(run.id);
        return ids;
    }

    testing_support::TempDir dir_;
    std::unique_ptr<Storage> store_;
};

TEST_P(RunClaims, AClaimHoldsUntilItLapsesIsRenewedOnlyByItsHolderAndEndsWithTheRun) {
    store_->CreatePlayer(StoredPlayer(1));
    const server::RunRecord run = Pending(1, 1);
    ASSERT_TRUE(store_->AddRun(run).created);

    ASSERT_TRUE(store_->ClaimRun(run.id, "a", 1000, 4000));
    EXPECT_FALSE(store_->ClaimRun(run.id, "b", 2000, 5000)) << "taken while a's claim holds";
    EXPECT_TRUE(ClaimableIds(3999).empty());
    EXPECT_TRUE(store_->RenewClaim(run.id, "a", 7000));
    EXPECT_FALSE(store_->RenewClaim(run.id, "b", 9000)) << "renewed by one who does not hold it";
    EXPECT_FALSE(store_->ClaimRun(run.id, "b", 6999, 9000)) << "the renewal did not hold";

    // a died: once its claim lapses, b takes the run, and a's late renewal fails.
    EXPECT_EQ(ClaimableIds(7000), std::vector<std::string>{run.id});
    ASSERT_TRUE(store_->ClaimRun(run.id, "b", 7000, 10000));
    EXPECT_FALSE(store_->RenewClaim(run.id, "a", 12000));
    store_->ReleaseClaim(run.id, "a");  // not a's to release
    EXPECT_FALSE(store_->ClaimRun(run.id, "c", 8000, 11000));

    // Released, it can be taken at once; finished, by nobody.
    store_->ReleaseClaim(run.id, "b");
    EXPECT_EQ(ClaimableIds(8000), std::vector<std::string>{run.id});
    ASSERT_TRUE(store_->ClaimRun(run.id, "c", 8000, 11000));
    ASSERT_TRUE(store_->FinishRun(run.id, server::RunStatus::Accepted, run.claimedScore, "", 9000));
    EXPECT_FALSE(store_->RenewClaim(run.id, "c", 12000));
    EXPECT_TRUE(ClaimableIds(20000).empty());
    EXPECT_FALSE(store_->ClaimRun(run.id, "d", 20000, 30000));
}

TEST_P(RunClaims, EveryPlayersOldestRunComesBeforeAnyPlayersSecondAndPendingRunsAreCounted) {
    for (int player = 1; player <= 3; ++player)
        store_->CreatePlayer(StoredPlayer(player));
    // Player 1 sent four runs before players 2 and 3 sent one each.
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(store_->AddRun(Pending(n, 1, "192.0.2.0/24")).created);
    ASSERT_TRUE(store_->AddRun(Pending(5, 2, "198.51.100.0/24")).created);
    ASSERT_TRUE(store_->AddRun(Pending(6, 3)).created);
    server::RunRecord stored = Pending(7, 3);
    stored.status = server::RunStatus::Stored;
    ASSERT_TRUE(store_->AddRun(stored).created);
    ASSERT_TRUE(store_->FindRun(stored.id).has_value());
    EXPECT_EQ(store_->FindRun(stored.id)->status, server::RunStatus::Stored);

    const auto id = [&](int n) { return Pending(n, 1).id; };
    EXPECT_EQ(ClaimableIds(0),
              (std::vector<std::string>{id(1), id(5), id(6), id(2), id(3), id(4)}));
    ASSERT_TRUE(store_->ClaimRun(id(1), "a", 0, 1000));
    // Player 1's next run moves up: what is claimed is not waiting.
    EXPECT_EQ(ClaimableIds(0), (std::vector<std::string>{id(2), id(5), id(6), id(3), id(4)}));
    const auto first = store_->ClaimableRuns(0, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].player, StoredPlayer(1).id);
    EXPECT_EQ(first[0].address, "192.0.2.0/24");
    EXPECT_EQ(first[0].createdMs, 2);
    EXPECT_EQ(first[1].address, "198.51.100.0/24");

    // Claimed or not, a pending run counts; the one being sent again does not; a stored or
    // finished one does not.
    EXPECT_EQ(store_->PendingRunsOf(StoredPlayer(1).id, "no such replay"), 4);
    EXPECT_EQ(store_->PendingRunsOf(StoredPlayer(1).id, Pending(3, 1).replayHash), 3);
    ASSERT_TRUE(store_->FinishRun(id(4), server::RunStatus::Refused, std::nullopt, "no", 5));
    EXPECT_EQ(store_->PendingRunsOf(StoredPlayer(1).id, "no such replay"), 3);
    EXPECT_EQ(store_->PendingRunsOf(StoredPlayer(3).id, "no such replay"), 1);
    EXPECT_EQ(store_->PendingRunsOf(StoredPlayer(1).id + "0", "no such replay"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, RunClaims,
    testing::Values(StoreKind{"SQLite",
                              [](const testing_support::TempDir& dir) {
                                  return server::OpenSqliteStorage(dir.Path() / "board.sqlite3");
                              }},
                    StoreKind{"PostgreSQL",
                              [](const testing_support::TempDir&) -> std::unique_ptr<Storage> {
                                  const std::string url = PostgresServer::Shared().CreateDatabase();
                                  if (url.empty()) return nullptr;
                                  return server::OpenStorage(url, {});
                              }}),
    [](const testing::TestParamInfo<StoreKind>& kind) { return std::string(kind.param.name); });

}  // namespace
