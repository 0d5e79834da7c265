// The same cases run against SQLite and against a throwaway PostgreSQL cluster.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "services/backend/GroupCommit.h"
#include "services/backend/SqliteGroupCommit.h"
#include "services/backend/SqliteStore.h"
#include "services/backend/Store.h"
#include "tests/services/backend/TestSupport.h"

namespace quorlan::backend {
namespace {

using testing::PgCluster;
using testing::TempDir;

// Waits until the condition holds; the bound only stops a broken test from hanging.
template <typename Predicate>
void WaitFor(Predicate done) {
    // Polls about once a millisecond, so the bound is at least 30 seconds. The condition is
    // evaluated once more after the loop, so it has to stay true once reached and must tolerate
    // repeated calls.
    for (int i = 0; i < 30000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A failed assertion here returns from this helper only, not from the test that called it.
    ASSERT_TRUE(done());
}

// The parameter, "sqlite" or "postgresql", selects the store. Google Test builds a new fixture
// object for each test, so each one opens its own store, while the PostgreSQL cluster is static
// and shared by the whole suite.
class BackendStoreTest : public ::testing::TestWithParam<std::string> {
 protected:
    static void SetUpTestSuite() {}
    // The static cluster outlives the fixture objects, so it is dropped here, after the last
    // test's store is gone.
    static void TearDownTestSuite() { cluster_.reset(); }

    void SetUp() override {
        options_.connections = 4;
        if (GetParam() == "sqlite") {
            options_.database = (dir_.Path() / "store.sqlite3").string();
        } else {
            // The cluster is started by the first PostgreSQL test that needs it. A reason left in
            // whyNot_ by a failed start keeps the later tests from trying again; they skip with
            // the same message.
            if (!cluster_ && whyNot_.empty()) cluster_ = PgCluster::Start(whyNot_);
            if (!cluster_) GTEST_SKIP() << "PostgreSQL tests skipped: " << whyNot_;
            // Only the server is shared: each test asks for a new database, so identifiers and
            // rows of one test cannot collide with those of another.
            options_.database = cluster_->NewDatabase();
        }
        store_ = OpenStore(options_);
    }

    // Everything is derived from the identifier, so tests can spell out the expected values:
    // "AAAA2222" gives the nickname "Nick AAAA2222" and the token hash "hash-AAAA2222". With
    // withGame false, startingGame stays empty and the user is created without a game record.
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
    // Declared after dir_ and therefore destroyed before it, so the store lets go of its SQLite
    // file while the folder object still exists.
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
    // The database holds just the two users created above, so an id 1000 beyond the second one
    // belongs to nobody.
    EXPECT_FALSE(store_->FindUser(b.user.userId + 1000));

    auto both = store_->FindUserAndGame(a.user.userId);
    ASSERT_TRUE(both && both->game);
    EXPECT_EQ(both->user.tokenHash, "hash-AAAA2222");
    EXPECT_EQ(both->game->gameId, a.game->gameId);
    EXPECT_EQ(both->game->gems, 10);
    // The two levels of the result mean different things: an empty outer value is an unknown user,
    // an empty inner game is a known user who has no record yet.
    auto bare = store_->FindUserAndGame(b.user.userId);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->user.userIdentifier, "BBBB3333");
    EXPECT_FALSE(bare->game);
    EXPECT_FALSE(store_->FindUserAndGame(b.user.userId + 1000));
}

TEST_P(BackendStoreTest, ReadsAfterADatabaseRestartSucceedOnFreshConnections) {
    if (GetParam() != "postgresql") GTEST_SKIP() << "only a database server restarts";
    auto created = store_->CreateUser(User("RESTART2"));
    const std::int32_t id = created.user.userId;
    // Every pooled connection has been used, so each one is broken by the restart.
    for (int i = 0; i < options_.connections; ++i) EXPECT_TRUE(store_->FindUser(id));
    cluster_->Restart();
    // Each read meets a connection the server closed; none may fail.
    for (int i = 0; i < options_.connections; ++i) {
        // Four rounds of four different calls make sixteen calls over at most four pooled
        // connections, so each kind of read gets its chance to meet a connection that the restart
        // broke.
        EXPECT_NO_THROW(store_->Ping());
        EXPECT_EQ(store_->FindUser(id)->userIdentifier, "RESTART2");
        EXPECT_EQ(store_->FindGame(id)->coins, 1000);
        EXPECT_EQ(store_->FindUserAndGame(id)->game->gems, 10);
    }
    // The first write after the restart goes through as well, and so does a new user.
    EXPECT_TRUE(
        store_->SetGameField(id, created.game->gameId, GameField::Coins, 5, "hash-RESTART2"));
    EXPECT_EQ(store_->FindGame(id)->coins, 5);
    EXPECT_TRUE(store_->CreateUser(User("AFTER222")).game);
}

// The second registration also carries a starting game, so a failure that did not undo its work
// could leave rows behind. The caller can tell this case apart by its own exception type.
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
    // Entry i is written to the field with enum value i, so the list needs at least
    // kGameFieldCount entries in enum order. All eight values differ, which exposes a write that
    // reaches the wrong column, and the two extremes check that the full 32-bit range survives.
    const std::vector<std::int32_t> values = {INT32_MIN, -1, 7, INT32_MAX, 42, 0, 12345, 99};
    for (int i = 0; i < kGameFieldCount; ++i) {
        EXPECT_TRUE(store_->SetGameField(id, gameId, static_cast<GameField>(i), values[i],
                                         "hash-FIELDS22"));
    }
    auto g = store_->FindGame(id);
    ASSERT_TRUE(g);
    // The joined read is checked on one late column as well, since a shift in its column order
    // would show there.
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

// SetGameField has to match user id, game id and token hash together. Each call below breaks one
// of them and expects false; the coins read at the end prove that neither row was touched.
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
    // The quote would end a string literal if the name were pasted into the SQL text, and the
    // multi-byte UTF-8 sequences would show any re-encoding or truncation. The name must come back
    // byte for byte.
    const std::string tricky = "Robert'); DROP TABLE users;-- \xd9\x85\xd8\xad \xf0\x9f\x98\x80";
    EXPECT_TRUE(store_->SetNickName(a.user.userId, tricky));
    // A negative avatar id is stored as given; the store applies no range check of its own to it.
    EXPECT_TRUE(store_->SetAvatar(a.user.userId, -1));
    auto found = store_->FindUser(a.user.userId);
    EXPECT_EQ(found->nickName, tricky);
    EXPECT_EQ(found->avatarId, -1);
    EXPECT_TRUE(store_->SetNickNameAndAvatar(a.user.userId, "Both", 9));
    found = store_->FindUser(a.user.userId);
    EXPECT_EQ(found->nickName, "Both");
    EXPECT_EQ(found->avatarId, 9);
}

// Eight threads share four connections, so callers have to wait for one another. The 160
// registrations must still yield 160 distinct ids, each with the coins its own thread wrote.
TEST_P(BackendStoreTest, ConcurrentRegistrationsAndWritesAllLand) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 20;
    std::vector<std::thread> threads;
    std::vector<std::vector<std::int32_t>> ids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Identifiers stay unique because i is below 1000: thread 3 at i = 7 registers
                // "C3007" and then writes 307 coins, the value recomputed in the check below.
                auto c = store_->CreateUser(User("C" + std::to_string(t * 1000 + i)));
                store_->SetGameField(c.user.userId, c.game->gameId, GameField::Coins, t * 100 + i,
                                     c.user.tokenHash);
                // Each thread appends only to its own inner vector, and the outer one was sized
                // before the threads started, so no lock is needed.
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
    // The first store is closed before the second opens the same database, so the values read
    // afterwards must come from storage and not from anything the old object held.
    store_.reset();
    store_ = OpenStore(options_);
    EXPECT_EQ(store_->FindGame(a.user.userId)->gems, 77);
    EXPECT_EQ(store_->FindUser(a.user.userId)->userIdentifier, "REOPEN22");
    EXPECT_NO_THROW(store_->Ping());
}

TEST_P(BackendStoreTest, ConcurrentWritesToSharedRowsKeepEachWritersOrderAndRefuseWrongSecrets) {
    constexpr int kWriters = 12;
    constexpr int kRounds = 40;
    auto a = store_->CreateUser(User("SHARED22"));
    auto b = store_->CreateUser(User("SHARED33"));
    std::vector<std::thread> threads;
    // One counter per writer, touched by that thread alone and read after the joins.
    std::vector<int> failures(kWriters, 0);
    for (int t = 0; t < kWriters; ++t) {
        threads.emplace_back([&, t] {
            // Each writer owns one column of one of the two rows; the wrong-secret writes
            // land in the same groups and must change nothing.
            const auto& mine = t % 2 ? a : b;
            // Parity picks the row and t / 2 the column: writer 5 gets row a and column 2. With
            // twelve writers t / 2 runs from 0 to 5, so no two writers share a row and column and
            // the last value in each is predictable.
            auto field = static_cast<GameField>(t / 2 % kGameFieldCount);
            for (int i = 1; i <= kRounds; ++i) {
                // Values rise with every round, so a write applied out of order would leave a
                // smaller number than the last one. For writer 5 they run from 5001 to 5040.
                if (!store_->SetGameField(mine.user.userId, mine.game->gameId, field, t * 1000 + i,
                                          mine.user.tokenHash)) {
                    ++failures[t];
                }
                // This one must return false. If it were applied, the final round would leave -1
                // in the column instead of the writer's last value.
                if (store_->SetGameField(mine.user.userId, mine.game->gameId, field, -1,
                                         "hash-WRONG")) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kWriters; ++t) EXPECT_EQ(failures[t], 0) << "writer " << t;
    auto ga = store_->FindGame(a.user.userId);
    auto gb = store_->FindGame(b.user.userId);
    // Six writers per row over eight columns: writer t's last value is in its column.
    auto column = [](const GameRecord& g, int field) {
        // The array repeats the order of GameField, because the writers chose their column by
        // casting the same index to that enum. A new or moved field has to be changed in both
        // places.
        const std::int32_t values[] = {g.coins,
                                       g.gems,
                                       g.gamesPlayedOnline,
                                       g.gamesPlayedOffline,
                                       g.gamesWonOnline,
                                       g.gamesWonOffline,
                                       g.killsOnline,
                                       g.killsOffline};
        return values[field];
    };
    for (int t = 0; t < kWriters; ++t) {
        const GameRecord& g = t % 2 ? *ga : *gb;
        EXPECT_EQ(column(g, t / 2 % kGameFieldCount), t * 1000 + kRounds) << "writer " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, BackendStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             // The parameter becomes the suffix of the test name, as in
                             // "Stores/BackendStoreTest.<case>/sqlite". Google Test accepts only
                             // letters, digits and underscores there, which both values satisfy.
                             return param.param;
                         });

TEST(BackendSqliteStoreTest, RefusesADatabaseFromANewerSchema) {
    TempDir dir;
    StoreOptions options;
    options.database = (dir.Path() / "future.sqlite3").string();
    // Opening the store once creates the file with its schema, and the reset closes it again. The
    // plain SQLite connection below can then add version 99, which the next open has to reject.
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
    // SQLite creates a missing file but not a missing folder, so this open fails.
    options.database = "/nonexistent-folder/x/y.sqlite3";
    EXPECT_THROW(OpenStore(options), StoreError);
}

TEST(BackendDurationHistogramTest, QuantilesFallInTheBucketOfTheirDuration) {
    using std::chrono::microseconds;
    // An empty histogram reports 0 for a quantile. After that, 100 samples are added: in ascending
    // order the 5 µs one is first, the 1 ms ones fill ranks 2 to 99 and the 200 ms one is last. So
    // 0.01, 0.5 and 1.0 each fall on a different duration.
    DurationHistogram h;
    EXPECT_EQ(h.QuantileMs(0.99), 0);
    for (int i = 0; i < 98; ++i) h.Add(microseconds(1000));
    h.Add(microseconds(5));
    h.Add(microseconds(200000));
    // Each quantile is the upper bound of its bucket: at most a quarter above the duration.
    EXPECT_GE(h.QuantileMs(0.5), 1.0);
    // A quarter above 1 ms is 1.25 ms, and in the same way 200 ms allows up to 250 ms below.
    EXPECT_LT(h.QuantileMs(0.5), 1.25);
    EXPECT_LT(h.QuantileMs(0.01), 0.011);
    EXPECT_GE(h.QuantileMs(1.0), 200.0);
    EXPECT_LT(h.QuantileMs(1.0), 250.0);
}

// Group commit held at a known point, the same way for either store: the group of the first
// write stays inside its transaction until Release, and the writes made meanwhile queue.
// Every write inserts 100 / divisor into the table gc; a divisor of 0 is refused.
class HeldGroupCommit {
 public:
    // The fixture owns the implementations through a pointer to this base, so destruction has to
    // be virtual.
    virtual ~HeldGroupCommit() = default;
    virtual std::int64_t Write(std::int64_t divisor) = 0;
    // Returns without waiting for the commit. The callback later receives either the row count or
    // an exception pointer that is not null, and it runs on the committing thread.
    virtual void WriteThen(std::int64_t divisor, WriteSettled done) = 0;
    // Counts the writes waiting for a later group; the one inside the held group is not included.
    virtual size_t Queued() const = 0;
    virtual GroupCommitCounts Totals() const = 0;
    // Starts the group of a write of divisor 1; returns once that group is held.
    virtual std::thread StartHeldGroup(std::int64_t& rows) = 0;
    virtual void Release() = 0;
    // "count sum" of gc as another connection sees it.
    virtual std::string CountAndSum() = 0;
};

// SQLite: a SQL function waits for the test the first time it runs, inside the group.
class SqliteHeldGroupCommit : public HeldGroupCommit {
 public:
    // WAL mode lets the separate reader in CountAndSum look at the table while the held group
    // still has its write transaction open.
    explicit SqliteHeldGroupCommit(std::filesystem::path file) : file_(std::move(file)) {
        EXPECT_EQ(sqlite3_open(file_.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(db_, "PRAGMA journal_mode = WAL; CREATE TABLE gc (v INTEGER NOT NULL)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        // SQLite resolves function names when a statement is prepared, so gate has to be
        // registered before the committer that uses it is built. Passing this as user data gives
        // the static callback access to the promises.
        EXPECT_EQ(sqlite3_create_function_v2(db_, "gate", 1, SQLITE_UTF8, this, &Gate, nullptr,
                                             nullptr, nullptr),
                  SQLITE_OK);
        // 100 / 0 is NULL in SQLite, which the column refuses.
        committer_ = std::make_unique<SqliteGroupCommitter>(
            db_,
            std::vector<StatementText>{{"insert", "INSERT INTO gc (v) VALUES (100 / gate(?1))"}});
    }
    // The order matters: Release frees a group that may still be blocked in Gate, then the
    // committer goes while its connection is open, and only then is the connection closed, which
    // this class owns.
    ~SqliteHeldGroupCommit() override {
        Release();
        committer_.reset();
        sqlite3_close(db_);
    }
    std::int64_t Write(std::int64_t divisor) override {
        return committer_->Write("insert", {divisor});
    }
    void WriteThen(std::int64_t divisor, WriteSettled done) override {
        committer_->WriteThen("insert", {divisor}, std::move(done));
    }
    size_t Queued() const override { return committer_->Queued(); }
    GroupCommitCounts Totals() const override { return committer_->Totals(); }
    std::thread StartHeldGroup(std::int64_t& rows) override {
        std::thread first([this, &rows] { rows = Write(1); });
        // Returns once Gate has been entered, so the first write is inside its transaction by
        // then. A promise hands out its future only once, so this can be called a single time per
        // object.
        entered_.get_future().wait();
        return first;
    }
    void Release() override {
        // Both a test and the destructor call this, and setting a promise twice throws, so the
        // flag lets only the first call through.
        if (!releasedOnce_.exchange(true)) release_.set_value();
    }
    // Opens a connection of its own, which sees committed rows only. An empty table gives "0 0"
    // because coalesce replaces the NULL sum; a failed query gives an empty string.
    std::string CountAndSum() override {
        sqlite3* reader = nullptr;
        sqlite3_open(file_.c_str(), &reader);
        sqlite3_stmt* stmt = nullptr;
        std::string first;
        if (sqlite3_prepare_v2(reader, "SELECT count(*) || ' ' || coalesce(sum(v), 0) FROM gc", -1,
                               &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            // The text belongs to the statement, so it is copied before the statement is
            // finalized. Finalizing must in turn come before closing, since SQLite will not close
            // a connection with open statements.
            first = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        sqlite3_close(reader);
        return first;
    }
    SqliteGroupCommitter& Committer() { return *committer_; }

 private:
    // SQLite calls this for each inserted value and gets its argument back unchanged. Only the
    // first call ever blocks: it reports that the group is running, then waits for Release. Later
    // calls find held_ already set and pass straight through.
    static void Gate(sqlite3_context* context, int, sqlite3_value** argv) {
        auto* self = static_cast<SqliteHeldGroupCommit*>(sqlite3_user_data(context));
        if (!self->held_.exchange(true)) {
            self->entered_.set_value();
            self->released_.wait();
        }
        sqlite3_result_value(context, argv[0]);
    }

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    std::atomic<bool> held_{false};
    std::atomic<bool> releasedOnce_{false};
    std::promise<void> entered_;
    std::promise<void> release_;
    // Initialized from release_, so it has to stay declared after it.
    std::shared_future<void> released_ = release_.get_future().share();
    std::unique_ptr<SqliteGroupCommitter> committer_;
};

// PostgreSQL: another session holds the table locked, so the group blocks in its insert.
class PgHeldGroupCommit : public HeldGroupCommit {
 public:
    PgHeldGroupCommit(std::string url, int lanes) : url_(std::move(url)) {
        admin_ = PQconnectdb(url_.c_str());
        EXPECT_EQ(PQstatus(admin_), CONNECTION_OK) << PQerrorMessage(admin_);
        Exec("CREATE TABLE gc (v INTEGER NOT NULL)");
        // A second table that the lock on gc does not cover, so a write to it can proceed while a
        // group on gc is held.
        Exec("CREATE TABLE other (v INTEGER NOT NULL)");
        UseLanes(lanes);
    }
    ~PgHeldGroupCommit() override {
        committer_.reset();
        PQfinish(admin_);
    }
    // Replaces the committer, so call it before any writes; Totals then starts from the new one.
    // Unlike in SQLite, 100 / 0 raises an error in PostgreSQL, which aborts the surrounding
    // transaction.
    void UseLanes(int lanes) {
        committer_ = std::make_unique<PgGroupCommitter>(
            url_,
            std::vector<PgGroupCommitter::Statement>{
                {"insert", "INSERT INTO gc (v) VALUES (100 / $1::int)"},
                {"other", "INSERT INTO other (v) VALUES ($1::int)"}},
            lanes);
    }
    std::int64_t Write(std::int64_t divisor) override {
        // The parameter travels as text and the ::int cast in the statement turns it back into a
        // number.
        return committer_->Write("insert", {std::to_string(divisor)});
    }
    void WriteThen(std::int64_t divisor, WriteSettled done) override {
        committer_->WriteThen("insert", {std::to_string(divisor)}, 0, std::move(done));
    }
    size_t Queued() const override { return committer_->Queued(); }
    GroupCommitCounts Totals() const override { return committer_->Totals(); }
    std::thread StartHeldGroup(std::int64_t& rows) override {
        Exec("BEGIN");
        // ACCESS EXCLUSIVE conflicts with every other table lock, so the group's insert waits
        // until this transaction ends. The lock must be held before the writer thread starts, or
        // the insert could slip through.
        Exec("LOCK TABLE gc IN ACCESS EXCLUSIVE MODE");
        std::thread first([this, &rows] { rows = Write(1); });
        // An ungranted entry in pg_locks shows that the insert has reached the lock, and so that
        // its group is open.
        WaitFor([this] { return Exec("SELECT count(*) FROM pg_locks WHERE NOT granted") != "0"; });
        return first;
    }
    // Ending the admin transaction drops the table lock, and the blocked insert goes on.
    void Release() override { Exec("COMMIT"); }
    std::string CountAndSum() override {
        // Runs in the admin session, which holds the lock itself while a group is held; any other
        // session would block on this read. It still sees nothing of the group's uncommitted rows.
        return Exec("SELECT count(*) || ' ' || coalesce(sum(v), 0) FROM gc");
    }

    // Returns the first column of the first row, or an empty string for a command without rows.
    // The value is copied before PQclear frees the result. All calls share admin_, and a libpq
    // connection must not be used from two threads at once.
    std::string Exec(const std::string& sql) {
        PGresult* r = PQexec(admin_, sql.c_str());
        std::string first =
            PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
            << sql << ": " << PQresultErrorMessage(r);
        PQclear(r);
        return first;
    }
    PgGroupCommitter& Committer() { return *committer_; }

 private:
    std::string url_;
    PGconn* admin_ = nullptr;
    std::unique_ptr<PgGroupCommitter> committer_;
};

class BackendGroupCommitTest : public ::testing::TestWithParam<std::string> {
 protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            held_ = std::make_unique<SqliteHeldGroupCommit>(dir_.Path() / "gc.sqlite3");
            return;
        }
        std::string whyNot;
        // This fixture starts a cluster for each test, so a wait seen in pg_locks, which covers
        // the whole server, comes from this test.
        cluster_ = PgCluster::Start(whyNot);
        if (!cluster_) GTEST_SKIP() << "PostgreSQL tests skipped: " << whyNot;
        held_ = std::make_unique<PgHeldGroupCommit>(cluster_->NewDatabase(), 1);
    }

    TempDir dir_;
    std::unique_ptr<PgCluster> cluster_;
    // Declared last and so destroyed first, while the folder or the cluster behind it still
    // exists.
    std::unique_ptr<HeldGroupCommit> held_;
};

TEST_P(BackendGroupCommitTest, WritesQueuedDuringACommitShareTheNextOne) {
    std::int64_t firstRows = 0;
    std::thread first = held_->StartHeldGroup(firstRows);
    std::vector<std::thread> writers;
    // -1 marks a write that has not been answered, since a finished insert reports 1.
    std::vector<std::int64_t> rows(6, -1);
    for (size_t i = 0; i < rows.size(); ++i) {
        writers.emplace_back([&, i] { rows[i] = held_->Write(2); });
    }
    // Waiting for all six to queue before Release is what makes the commit count exact; a late
    // writer could otherwise end up in a third group.
    WaitFor([&] { return held_->Queued() == 6; });
    // Nothing is answered, or visible to another connection, before its commit.
    for (auto r : rows) EXPECT_EQ(r, -1);
    EXPECT_EQ(held_->CountAndSum(), "0 0");
    held_->Release();
    first.join();
    for (auto& w : writers) w.join();
    EXPECT_EQ(firstRows, 1);
    for (auto r : rows) EXPECT_EQ(r, 1);
    auto totals = held_->Totals();
    // Seven writes in two commits: the held one alone, then the six together. The sum is 100 / 1
    // plus six times 100 / 2, which is 400.
    EXPECT_EQ(totals.writes, 7u);
    EXPECT_EQ(totals.commits, 2u);
    EXPECT_EQ(held_->CountAndSum(), "7 400");
}

TEST_P(BackendGroupCommitTest, AFailingWriteFailsAloneAndTheRestOfItsGroupCommits) {
    std::int64_t firstRows = 0;
    std::thread first = held_->StartHeldGroup(firstRows);
    // The refused divisor sits in the middle, so there are writes before and after it in the same
    // group that must survive.
    const std::vector<std::int64_t> divisors = {4, 5, 0, 10, 20};
    std::vector<std::thread> writers;
    std::vector<int> outcome(divisors.size(), 0);  // 1 written, 2 StoreError
    for (size_t i = 0; i < divisors.size(); ++i) {
        writers.emplace_back([&, i] {
            try {
                // 3 stands for a write that returned without an error but did not report exactly
                // one row.
                outcome[i] = held_->Write(divisors[i]) == 1 ? 1 : 3;
            } catch (const StoreError&) {
                outcome[i] = 2;
            }
        });
    }
    WaitFor([&] { return held_->Queued() == divisors.size(); });
    held_->Release();
    first.join();
    for (auto& w : writers) w.join();
    EXPECT_EQ(outcome, (std::vector<int>{1, 1, 2, 1, 1}));
    // The held write adds 100 and the four good ones add 25, 20, 10 and 5, giving 160 in five
    // rows.
    EXPECT_EQ(held_->CountAndSum(), "5 160");
    if (GetParam() == "postgresql") {
        // PostgreSQL rolls the whole group back and runs its writes again one by one.
        EXPECT_EQ(held_->Totals().retriedBatches, 1u);
    } else {
        // SQLite takes back only the failed statement; the group still commits once.
        EXPECT_EQ(held_->Totals().commits, 2u);
    }
}

// The server's way: writes handed in from one thread that waits for none of them, each
// answered from the committing thread once its own commit is done.
TEST_P(BackendGroupCommitTest, WritesHandedInWithoutWaitingAreSettledAfterTheirCommit) {
    std::int64_t firstRows = 0;
    std::thread first = held_->StartHeldGroup(firstRows);
    const std::vector<std::int64_t> divisors = {4, 0, 5, 10};
    // The callbacks refer to this vector by reference from another thread, so it must keep its
    // size and outlive them; i is captured by value because the loop moves on.
    std::vector<std::promise<std::int64_t>> settled(divisors.size());
    std::vector<std::future<std::int64_t>> outcomes;
    for (auto& s : settled) outcomes.push_back(s.get_future());
    for (size_t i = 0; i < divisors.size(); ++i) {
        held_->WriteThen(divisors[i], [&settled, i](std::int64_t rows, std::exception_ptr failure) {
            if (failure) {
                settled[i].set_exception(failure);
            } else {
                settled[i].set_value(rows);
            }
        });
    }
    // No polling is needed here: WriteThen has queued the write by the time it returns.
    EXPECT_EQ(held_->Queued(), divisors.size());
    // Held behind the commit in flight: none is settled, none is visible.
    for (auto& outcome : outcomes) {
        // A wait of zero seconds only asks for the state, and timeout means that the callback has
        // not run.
        EXPECT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    }
    EXPECT_EQ(held_->CountAndSum(), "0 0");
    held_->Release();
    first.join();
    EXPECT_EQ(firstRows, 1);
    // Joining the first thread covers only the held group; get blocks until the second group has
    // settled this write, and rethrows the failure for divisor 0.
    EXPECT_EQ(outcomes[0].get(), 1);
    EXPECT_THROW(outcomes[1].get(), StoreError);
    EXPECT_EQ(outcomes[2].get(), 1);
    EXPECT_EQ(outcomes[3].get(), 1);
    // All four outcomes have arrived by now, so the second commit is done: 100 + 25 + 20 + 10 =
    // 155 in four rows.
    EXPECT_EQ(held_->CountAndSum(), "4 155");
}

INSTANTIATE_TEST_SUITE_P(Stores, BackendGroupCommitTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

// What only PostgreSQL's group commit has: lanes, and a connection that can break.
class BackendPgGroupCommitTest : public ::testing::Test {
 protected:
    void SetUp() override {
        std::string whyNot;
        cluster_ = PgCluster::Start(whyNot);
        if (!cluster_) GTEST_SKIP() << "PostgreSQL tests skipped: " << whyNot;
        held_ = std::make_unique<PgHeldGroupCommit>(cluster_->NewDatabase(), 1);
    }
    std::unique_ptr<PgCluster> cluster_;
    // Kept as the concrete type because these tests need UseLanes, Exec and the committer itself,
    // which the common interface does not offer.
    std::unique_ptr<PgHeldGroupCommit> held_;
};

TEST_F(BackendPgGroupCommitTest, LanesCommitSideBySideAndWritesToOneRowShareALane) {
    held_->UseLanes(2);
    std::int64_t firstRows = 0;
    std::thread first = held_->StartHeldGroup(firstRows);  // lock key 0: lane 0
    std::vector<std::thread> sameRow;
    for (int i = 0; i < 3; ++i) {
        // With two lanes, key 2 falls into the same lane as key 0, so these three queue behind the
        // held group, while key 1 below takes the other lane.
        sameRow.emplace_back([this] { held_->Committer().Write("insert", {"2"}, 2); });
    }
    WaitFor([&] { return held_->Committer().Queued() == 3; });
    // Lane 1 is free while lane 0 waits for the lock.
    EXPECT_EQ(held_->Committer().Write("other", {"7"}, 1), 1);
    // Still three: the write in lane 1 finished without the others having moved.
    EXPECT_EQ(held_->Committer().Queued(), 3u);
    held_->Release();
    first.join();
    for (auto& w : sameRow) w.join();
    // One commit for the held write, one for lane 1 and one shared by the three queued writes. The
    // table gc then holds 100 + 3 * 50 = 250.
    EXPECT_EQ(held_->Committer().Totals().commits, 3u);
    EXPECT_EQ(held_->Exec("SELECT count(*) || ' ' || sum(v) FROM gc"), "4 250");
}

TEST_F(BackendPgGroupCommitTest, ALostConnectionFailsItsWritesAndTheNextWriteReconnects) {
    // Ends every other session of the database and waits until they are gone.
    auto terminateOthers = [this] {
        // The admin session leaves itself out, so it survives and keeps the lock it may hold. The
        // 10000 makes the server wait up to that many milliseconds for each session to end.
        held_->Exec(
            "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = "
            "current_database() AND pid <> pg_backend_pid()");
    };
    EXPECT_EQ(held_->Committer().Write("insert", {"1"}), 1);
    // Closed while idle: the connection is replaced before the next group is sent on it.
    terminateOthers();
    EXPECT_EQ(held_->Committer().Write("insert", {"2"}), 1);

    // Lost while its group is in flight: whether it committed is unknown, so it fails.
    held_->Exec("BEGIN");
    held_->Exec("LOCK TABLE gc IN ACCESS EXCLUSIVE MODE");
    // The async policy starts the write on its own thread at once; a deferred one would not run
    // until get, and the wait below would never see a blocked insert. The future also carries the
    // exception over to this thread.
    auto inFlight = std::async(std::launch::async,
                               [this] { return held_->Committer().Write("insert", {"4"}); });
    WaitFor(
        [this] { return held_->Exec("SELECT count(*) FROM pg_locks WHERE NOT granted") != "0"; });
    terminateOthers();
    EXPECT_THROW(inFlight.get(), StoreError);
    // Drops the table lock, without which the next insert would block as well.
    held_->Exec("ROLLBACK");
    EXPECT_EQ(held_->Committer().Write("insert", {"10"}), 1);
    // 100 + 50 + 10 = 160; the lost write would have added 25, so this also shows that it was not
    // quietly repeated after the reconnect.
    EXPECT_EQ(held_->Exec("SELECT sum(v) FROM gc"), "160");
    // An unknown statement name reaches the caller as a StoreError, like a failed write.
    EXPECT_THROW(held_->Committer().Write("no_such_statement", {}), StoreError);
}

}  // namespace
}  // namespace quorlan::backend
