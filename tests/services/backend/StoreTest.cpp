// The same cases run against SQLite and against a throwaway PostgreSQL cluster.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <thread>

#include "SqliteStore.h"
#include "Store.h"
#include "TestSupport.h"

namespace backend {
namespace {

using testing::PgCluster;
using testing::TempDir;

class BackendStoreTest : public ::testing::TestWithParam<std::string> {
 protected:
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() { cluster_.reset(); }

    void SetUp() override {
        options_.connections = 4;
        if (GetParam() == "sqlite") {
            options_.database = (dir_.Path() / "store.sqlite3").string();
        } else {
            if (!cluster_ && whyNot_.empty()) cluster_ = PgCluster::Start(whyNot_);
            if (!cluster_) GTEST_SKIP() << "PostgreSQL tests skipped: " << whyNot_;
            options_.database = cluster_->NewDatabase();
        }
        store_ = OpenStore(options_);
    }

    NewUser User(const std::string& identifier, bool withGame = true) {
        NewUser user;
        user.userIdentifier = identifier;
        user.nickName = "Nick " + identifier;
        user.avatarId = 3;
        user.countryCode = "DE";
        user.tokenHash = "hash-" + identifier;
        if (withGame) {
            GameRecord start;
            start.coins = 1000;
            start.gems = 10;
            user.startingGame = start;
        }
        return user;
    }

    static inline std::unique_ptr<PgCluster> cluster_;
    static inline std::string whyNot_;
    TempDir dir_;
    StoreOptions options_;
    std::unique_ptr<Store> store_;
};

TEST_P(BackendStoreTest, CreatesUsersWithDistinctIdsAndReadsThemBack) {
    auto a = store_->CreateUser(User("AAAA2222"));
    auto b = store_->CreateUser(User("BBBB3333", false));
    EXPECT_GT(a.user.userId, 0);
    EXPECT_NE(a.user.userId, b.user.userId);
    ASSERT_TRUE(a.game);
    EXPECT_GT(a.game->gameId, 0);
    EXPECT_FALSE(b.game);

    auto found = store_->FindUser(a.user.userId);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->userIdentifier, "AAAA2222");
    EXPECT_EQ(found->nickName, "Nick AAAA2222");
    EXPECT_EQ(found->avatarId, 3);
    EXPECT_EQ(found->countryCode, "DE");
    EXPECT_EQ(found->tokenHash, "hash-AAAA2222");

    auto game = store_->FindGame(a.user.userId);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->gameId, a.game->gameId);
    EXPECT_EQ(game->coins, 1000);
    EXPECT_EQ(game->gems, 10);
    EXPECT_EQ(game->killsOffline, 0);
    EXPECT_FALSE(store_->FindGame(b.user.userId));
    EXPECT_FALSE(store_->FindUser(b.user.userId + 1000));

    auto both = store_->FindUserAndGame(a.user.userId);
    ASSERT_TRUE(both && both->game);
    EXPECT_EQ(both->user.tokenHash, "hash-AAAA2222");
    EXPECT_EQ(both->game->gameId, a.game->gameId);
    EXPECT_EQ(both->game->gems, 10);
    auto bare = store_->FindUserAndGame(b.user.userId);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->user.userIdentifier, "BBBB3333");
    EXPECT_FALSE(bare->game);
    EXPECT_FALSE(store_->FindUserAndGame(b.user.userId + 1000));
}

TEST_P(BackendStoreTest, DuplicateIdentifierIsReportedAndLeavesNoGameRecordBehind) {
    store_->CreateUser(User("SAME2222"));
    EXPECT_THROW(store_->CreateUser(User("SAME2222")), DuplicateIdentifier);
    // The failed registration rolled back: the next user gets a working game record.
    auto next = store_->CreateUser(User("NEXT2222"));
    ASSERT_TRUE(next.game);
    EXPECT_TRUE(store_->FindGame(next.user.userId));
}

TEST_P(BackendStoreTest, EachFieldWriteChangesOnlyItsColumn) {
    auto created = store_->CreateUser(User("FIELDS22"));
    std::int32_t id = created.user.userId;
    std::int32_t gameId = created.game->gameId;
    const std::vector<std::int32_t> values = {INT32_MIN, -1, 7, INT32_MAX, 42, 0, 12345, 99};
    for (int i = 0; i < kGameFieldCount; ++i) {
        EXPECT_TRUE(store_->SetGameField(id, gameId, static_cast<GameField>(i), values[i],
                                         "hash-FIELDS22"));
    }
    auto g = store_->FindGame(id);
    ASSERT_TRUE(g);
    EXPECT_EQ(store_->FindUserAndGame(id)->game->killsOnline, 12345);
    EXPECT_EQ(g->coins, INT32_MIN);
    EXPECT_EQ(g->gems, -1);
    EXPECT_EQ(g->gamesPlayedOnline, 7);
    EXPECT_EQ(g->gamesPlayedOffline, INT32_MAX);
    EXPECT_EQ(g->gamesWonOnline, 42);
    EXPECT_EQ(g->gamesWonOffline, 0);
    EXPECT_EQ(g->killsOnline, 12345);
    EXPECT_EQ(g->killsOffline, 99);
}

TEST_P(BackendStoreTest, WritesToMissingRowsReportFalseAndChangeNothing) {
    auto a = store_->CreateUser(User("OWNER222"));
    auto b = store_->CreateUser(User("OTHER222"));
    // A game id that belongs to another user is not this user's record.
    EXPECT_FALSE(
        store_->SetGameField(a.user.userId, b.game->gameId, GameField::Coins, 5, "hash-OWNER222"));
    EXPECT_FALSE(
        store_->SetGameField(999999, a.game->gameId, GameField::Coins, 5, "hash-OWNER222"));
    // The right row with another user's secret, or none, is no match either.
    EXPECT_FALSE(
        store_->SetGameField(a.user.userId, a.game->gameId, GameField::Coins, 5, "hash-OTHER222"));
    EXPECT_FALSE(store_->SetGameField(a.user.userId, a.game->gameId, GameField::Coins, 5, ""));
    EXPECT_FALSE(store_->SetNickName(999999, "x"));
    EXPECT_FALSE(store_->SetAvatar(999999, 1));
    EXPECT_EQ(store_->FindGame(a.user.userId)->coins, 1000);
    EXPECT_EQ(store_->FindGame(b.user.userId)->coins, 1000);
}

TEST_P(BackendStoreTest, NameAndAvatarWritesKeepTextVerbatim) {
    auto a = store_->CreateUser(User("NAMES222"));
    const std::string tricky = "Robert'); DROP TABLE users;-- \xd9\x85\xd8\xad \xf0\x9f\x98\x80";
    EXPECT_TRUE(store_->SetNickName(a.user.userId, tricky));
    EXPECT_TRUE(store_->SetAvatar(a.user.userId, -1));
    auto found = store_->FindUser(a.user.userId);
    EXPECT_EQ(found->nickName, tricky);
    EXPECT_EQ(found->avatarId, -1);
    EXPECT_TRUE(store_->SetNickNameAndAvatar(a.user.userId, "Both", 9));
    found = store_->FindUser(a.user.userId);
    EXPECT_EQ(found->nickName, "Both");
    EXPECT_EQ(found->avatarId, 9);
}

TEST_P(BackendStoreTest, ConcurrentRegistrationsAndWritesAllLand) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 20;
    std::vector<std::thread> threads;
    std::vector<std::vector<std::int32_t>> ids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto c = store_->CreateUser(User("C" + std::to_string(t * 1000 + i)));
                store_->SetGameField(c.user.userId, c.game->gameId, GameField::Coins, t * 100 + i,
                                     c.user.tokenHash);
                ids[t].push_back(c.user.userId);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::int32_t> unique;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            unique.insert(ids[t][i]);
            EXPECT_EQ(store_->FindGame(ids[t][i])->coins, t * 100 + i);
        }
    }
    EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST_P(BackendStoreTest, ReopeningKeepsDataAndDoesNotMigrateTwice) {
    auto a = store_->CreateUser(User("REOPEN22"));
    store_->SetGameField(a.user.userId, a.game->gameId, GameField::Gems, 77, "hash-REOPEN22");
    store_.reset();
    store_ = OpenStore(options_);
    EXPECT_EQ(store_->FindGame(a.user.userId)->gems, 77);
    EXPECT_EQ(store_->FindUser(a.user.userId)->userIdentifier, "REOPEN22");
    EXPECT_NO_THROW(store_->Ping());
}

INSTANTIATE_TEST_SUITE_P(Stores, BackendStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

TEST(BackendSqliteStoreTest, RefusesADatabaseFromANewerSchema) {
    TempDir dir;
    StoreOptions options;
    options.database = (dir.Path() / "future.sqlite3").string();
    OpenStore(options).reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(options.database.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO schema_version VALUES (99)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_THROW(OpenStore(options), StoreError);
}

TEST(BackendSqliteStoreTest, UnopenableFileIsAStoreError) {
    StoreOptions options;
    options.database = "/nonexistent-folder/x/y.sqlite3";
    EXPECT_THROW(OpenStore(options), StoreError);
}

}  // namespace
}  // namespace backend
