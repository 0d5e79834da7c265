/*
 * Stores users and their game records in SQLite behind the Store interface. Opening a store
 * migrates the schema on the first connection, then opens the other pooled connections and, for a
 * file database, one more connection for the group committer. Lookups borrow a pooled connection,
 * run a statement cached on it and reset it before giving the connection back. Updates of existing
 * rows go by statement name to the committer, or straight to the pooled connection for ":memory:".
 * Creating a user is the exception: it runs its own transaction on a pooled connection.
 */
#include "services/backend/SqliteStore.h"

#include <sqlite3.h>

#include <array>
#include <string>
#include <vector>

#include "services/backend/Pool.h"
#include "services/backend/SqliteGroupCommit.h"
#include "services/backend/SqliteStatement.h"

namespace quorlan::backend {

// The result is spliced into SQL text and into statement names, so each string must match a column
// of the games table created by the migration below. Renaming one needs a new migration as well.
const char* GameFieldColumn(GameField field) {
    switch (field) {
        case GameField::Coins:
            return "coins";
        case GameField::Gems:
            return "gems";
        case GameField::GamesPlayedOnline:
            return "games_played_online";
        case GameField::GamesPlayedOffline:
            return "games_played_offline";
        case GameField::GamesWonOnline:
            return "games_won_online";
        case GameField::GamesWonOffline:
            return "games_won_offline";
        case GameField::KillsOnline:
            return "kills_online";
        case GameField::KillsOffline:
            return "kills_offline";
    }
    return "coins";
}

namespace {

// Every migration runs once, in order, inside one transaction together with the update
// of the stored schema version.
const std::vector<std::string> kMigrations = {
    R"sql(
CREATE TABLE users (
    user_id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_identifier TEXT NOT NULL UNIQUE,
    nick_name TEXT NOT NULL,
    avatar_id INTEGER NOT NULL,
    country_code TEXT NOT NULL,
    token_hash TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE games (
    game_id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL UNIQUE REFERENCES users(user_id) ON DELETE CASCADE,
    coins INTEGER NOT NULL DEFAULT 0,
    gems INTEGER NOT NULL DEFAULT 0,
    games_played_online INTEGER NOT NULL DEFAULT 0,
    games_played_offline INTEGER NOT NULL DEFAULT 0,
    games_won_online INTEGER NOT NULL DEFAULT 0,
    games_won_offline INTEGER NOT NULL DEFAULT 0,
    kills_online INTEGER NOT NULL DEFAULT 0,
    kills_offline INTEGER NOT NULL DEFAULT 0
);
)sql",
};

// One SQLite handle together with the statements prepared on it. The handle is opened without
// SQLite's own mutex, so two threads must not use a Connection at the same time; the store keeps
// to this by borrowing from the pool for the length of a call.
class Connection {
 public:
    Connection(const StoreOptions& options) {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        // SQLite usually hands back a handle even when opening fails. It carries the error text,
        // so the message is copied before the handle is closed; a null handle means it could not
        // be allocated, and closing null does nothing.
        if (sqlite3_open_v2(options.database.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("cannot open sqlite database: " + message);
        }
        // A constructor that throws never gets its destructor run, so a failing setup step has to
        // close the handle here.
        try {
            sqlite3_extended_result_codes(db_, 1);
            // Another connection may hold the write lock, for example the committer while a user
            // is being created. SQLite then retries for up to 5000 ms before it reports the
            // database as busy.
            sqlite3_busy_timeout(db_, 5000);
            // SQLite keeps this setting per connection, so it must be repeated on each one for the
            // games table's reference to users to be enforced.
            Exec(db_, "PRAGMA foreign_keys = ON");
            Exec(db_, "PRAGMA journal_mode = WAL");
            // Any value other than "normal", including a misspelt one, selects FULL, the more
            // durable level.
            Exec(db_, options.sqliteSynchronous == "normal" ? "PRAGMA synchronous = NORMAL"
                                                            : "PRAGMA synchronous = FULL");
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // Statements have to be finalized before the handle closes: sqlite3_close refuses while
        // any remain and would leave the connection open. Members are destroyed only after this
        // body, which is why they are released by hand.
        writes_.clear();
        insertUser_.reset();
        insertGame_.reset();
        findUser_.reset();
        findGame_.reset();
        findBoth_.reset();
        sqlite3_close(db_);
    }

    sqlite3* Db() { return db_; }

    // Statements are prepared on first use, after the migrations have run.
    Statement& InsertUser() {
        return Lazy(insertUser_,
                    "INSERT INTO users (user_identifier, nick_name, avatar_id, country_code, "
                    "token_hash) VALUES (?1, ?2, ?3, ?4, ?5)");
    }
    Statement& InsertGame() {
        return Lazy(insertGame_,
                    "INSERT INTO games (user_id, coins, gems, games_played_online, "
                    "games_played_offline, games_won_online, games_won_offline, kills_online, "
                    "kills_offline) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    }
    Statement& FindUser() {
        return Lazy(findUser_,
                    "SELECT user_id, user_identifier, nick_name, avatar_id, country_code, "
                    "token_hash FROM users WHERE user_id = ?1");
    }
    Statement& FindGame() {
        return Lazy(findGame_,
                    "SELECT game_id, coins, gems, games_played_online, games_played_offline, "
                    "games_won_online, games_won_offline, kills_online, kills_offline "
                    "FROM games WHERE user_id = ?1");
    }
    Statement& FindBoth() {
        return Lazy(findBoth_,
                    "SELECT u.user_id, u.user_identifier, u.nick_name, u.avatar_id, "
                    "u.country_code, u.token_hash, g.game_id, g.coins, g.gems, "
                    "g.games_played_online, g.games_played_offline, g.games_won_online, "
                    "g.games_won_offline, g.kills_online, g.kills_offline, g.game_id IS NULL "
                    "FROM users u LEFT JOIN games g ON g.user_id = u.user_id "
                    "WHERE u.user_id = ?1");
    }
    // A write statement of WriteStatements by name, for a database without group commit.
    Statement& Write(const std::string& name) {
        // The first call prepares the whole set, so the tables must exist by then. Later calls
        // search the list by name and return the statement reset, ready for new values.
        if (writes_.empty()) {
            for (const auto& text : WriteStatements("?")) {
                writes_.emplace_back(text.name, std::make_unique<Statement>(db_, text.sql));
            }
        }
        for (auto& [statementName, statement] : writes_) {
            if (statementName == name) return statement->Reset();
        }
        throw StoreError("unknown statement " + name);
    }

 private:
    // Prepares the statement on first use and resets it on every call, so one left in the middle
    // of its rows by an exception starts again from the beginning. The returned reference stays
    // owned by this connection and must not outlive the borrow.
    Statement& Lazy(std::unique_ptr<Statement>& slot, const std::string& sql) {
        if (!slot) slot = std::make_unique<Statement>(db_, sql);
        return slot->Reset();
    }

    sqlite3* db_ = nullptr;
    std::vector<std::pair<std::string, std::unique_ptr<Statement>>> writes_;
    std::unique_ptr<Statement> insertUser_, insertGame_, findUser_, findGame_, findBoth_;
};

// Runs a body inside BEGIN IMMEDIATE ... COMMIT, rolling back on any exception.
template <typename Body>
auto InTransaction(Connection& connection, Body&& body) {
    // Taking the write lock at the start means that what the body reads cannot be changed by
    // another writer before it writes, and that waiting for the lock happens here, not halfway
    // through.
    Exec(connection.Db(), "BEGIN IMMEDIATE");
    try {
        // The result is kept until COMMIT succeeds, so a caller never gets a value for work that
        // was not committed. The body must return something; Migrate returns a dummy 0 for this
        // reason.
        auto result = body();
        Exec(connection.Db(), "COMMIT");
        return result;
    } catch (...) {
        // Calls SQLite directly and ignores the outcome, so that a failed rollback cannot replace
        // the exception being rethrown.
        sqlite3_exec(connection.Db(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The version is read under the write lock, so two processes opening the same file cannot both
// apply a migration. With one migration, a new database starts at 0, runs entry 0 and records
// version 1; the next opening reads 1 and the loop does nothing. Append new migrations at the end,
// since an entry's position is its version.
void Migrate(Connection& connection) {
    Exec(connection.Db(), "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    InTransaction(connection, [&] {
        Statement read(connection.Db(), "SELECT MAX(version) FROM schema_version");
        // MAX over an empty table yields one row holding NULL, not zero rows, so a new database
        // depends on NULL being read as 0.
        int current = read.Step() ? read.Int(0) : 0;
        if (current > static_cast<int>(kMigrations.size())) {
            throw StoreError("database schema version " + std::to_string(current) +
                             " is newer than this program knows");
        }
        for (size_t i = static_cast<size_t>(current); i < kMigrations.size(); ++i) {
            Exec(connection.Db(), kMigrations[i]);
            Statement record(connection.Db(), "INSERT INTO schema_version (version) VALUES (?1)");
            record.Bind(1, static_cast<std::int32_t>(i + 1)).Step();
        }
        return 0;
    });
}

// Relies on the user columns being the first six of the query, in the order of UserRecord's
// members. Both FindUser and FindBoth select them that way.
UserRecord ReadUser(Statement& s) {
    return UserRecord{s.Int(0), s.Text(1), s.Text(2), s.Int(3), s.Text(4), s.Text(5)};
}

// Fits the column order of FindGame only; in FindBoth the game columns start at index 6, so
// FindUserAndGame reads them itself.
GameRecord ReadGame(Statement& s) {
    return GameRecord{s.Int(0), s.Int(1), s.Int(2), s.Int(3), s.Int(4),
                      s.Int(5), s.Int(6), s.Int(7), s.Int(8)};
}

class SqliteStore : public Store {
 public:
    explicit SqliteStore(const StoreOptions& options) {
        auto first = std::make_unique<Connection>(options);
        // Must finish before the other connections open and before the committer receives its
        // statements, which name the migrated tables.
        Migrate(*first);
        pool_.Add(std::move(first));
        // An in-memory database is private to its connection, so it gets only one.
        int count = options.database == ":memory:" ? 1 : std::max(1, options.connections);
        // The first connection already counts, so a setting of 4 adds three more here, and zero or
        // a negative setting still leaves one. The writer of a file database comes on top of that
        // number.
        for (int i = 1; i < count; ++i) pool_.Add(std::make_unique<Connection>(options));
        // An in-memory database has no second connection to write on, and no sync to share:
        // its writes run on the pooled connection.
        if (options.database != ":memory:") {
            writer_ = std::make_unique<Connection>(options);
            writes_ = std::make_unique<SqliteGroupCommitter>(writer_->Db(), WriteStatements("?"));
        }
    }

    // Inserts the user and the optional game in one transaction, so a failure in either leaves
    // neither behind. It needs the generated ids at once, and reads them from the same connection
    // that did the inserts.
    CreatedUser CreateUser(const NewUser& user) override {
        auto c = pool_.Acquire();
        return InTransaction(*c, [&] {
            c->InsertUser()
                .Bind(1, user.userIdentifier)
                .Bind(2, user.nickName)
                .Bind(3, user.avatarId)
                .Bind(4, user.countryCode)
                .Bind(5, user.tokenHash)
                .Step();
            sqlite3_int64 rowid = sqlite3_last_insert_rowid(c->Db());
            // SQLite row ids have 64 bits but the records hold 32. An id of 2147483648 would not
            // fit, so it throws, and the transaction takes the inserted row back.
            if (rowid <= 0 || rowid > INT32_MAX) throw StoreError("user id space exhausted");
            CreatedUser created;
            created.user = UserRecord{static_cast<std::int32_t>(rowid),
                                      user.userIdentifier,
                                      user.nickName,
                                      user.avatarId,
                                      user.countryCode,
                                      user.tokenHash};
            if (user.startingGame) {
                const GameRecord& g = *user.startingGame;
                c->InsertGame()
                    .Bind(1, created.user.userId)
                    .Bind(2, g.coins)
                    .Bind(3, g.gems)
                    .Bind(4, g.gamesPlayedOnline)
                    .Bind(5, g.gamesPlayedOffline)
                    .Bind(6, g.gamesWonOnline)
                    .Bind(7, g.gamesWonOffline)
                    .Bind(8, g.killsOnline)
                    .Bind(9, g.killsOffline)
                    .Step();
                sqlite3_int64 gameRow = sqlite3_last_insert_rowid(c->Db());
                if (gameRow <= 0 || gameRow > INT32_MAX)
                    throw StoreError("game id space exhausted");
                // Copies the starting values, then replaces whatever gameId the caller passed with
                // the id of the new row.
                created.game = g;
                created.game->gameId = static_cast<std::int32_t>(gameRow);
            }
            return created;
        });
    }

    std::optional<UserRecord> FindUser(std::int32_t userId) override {
        auto c = pool_.Acquire();
        auto& s = c->FindUser().Bind(1, userId);
        std::optional<UserRecord> result;
        if (s.Step()) result = ReadUser(s);
        // The record has been copied out by now. Resetting ends the read, so the idle connection
        // does not keep an old snapshot open, which would hold back WAL checkpoints.
        s.Reset();
        return result;
    }

    std::optional<GameRecord> FindGame(std::int32_t userId) override {
        auto c = pool_.Acquire();
        auto& s = c->FindGame().Bind(1, userId);
        std::optional<GameRecord> result;
        if (s.Step()) result = ReadGame(s);
        s.Reset();
        return result;
    }

    std::optional<UserAndGame> FindUserAndGame(std::int32_t userId) override {
        auto c = pool_.Acquire();
        auto& s = c->FindBoth().Bind(1, userId);
        std::optional<UserAndGame> result;
        if (s.Step()) {
            result.emplace();
            result->user = ReadUser(s);
            // Column 15 is "game_id IS NULL", which is 1 when the LEFT JOIN found no game. Testing
            // it tells a missing game from one whose counters are all zero.
            if (!s.Int(15)) {
                result->game = GameRecord{s.Int(6),  s.Int(7),  s.Int(8),  s.Int(9), s.Int(10),
                                          s.Int(11), s.Int(12), s.Int(13), s.Int(14)};
            }
        }
        s.Reset();
        return result;
    }

    bool SetGameField(std::int32_t userId, std::int32_t gameId, GameField field, std::int32_t value,
                      const std::string& tokenHash) override {
        // The values are bound by position, so their order must follow parameters 1 to 4 of the
        // statement: value, user, game, token hash.
        return Write(FieldStatement(field), {value, userId, gameId, tokenHash});
    }

    bool SetGameFieldThen(std::int32_t userId, std::int32_t gameId, GameField field,
                          std::int32_t value, const std::string& tokenHash,
                          WriteDone done) override {
        // An in-memory database writes in place, on the caller's thread.
        if (!writes_) return false;
        // The row count becomes a plain yes or no: zero rows means that the user, the game or the
        // token hash did not match.
        writes_->WriteThen(FieldStatement(field), {value, userId, gameId, tokenHash},
                           [done = std::move(done)](std::int64_t rows, std::exception_ptr failure) {
                               done(rows > 0, failure);
                           });
        return true;
    }

    bool SetNickName(std::int32_t userId, const std::string& nickName) override {
        return Write("set_nick", {nickName, userId});
    }

    bool SetAvatar(std::int32_t userId, std::int32_t avatarId) override {
        return Write("set_avatar", {avatarId, userId});
    }

    bool SetNickNameAndAvatar(std::int32_t userId, const std::string& nickName,
                              std::int32_t avatarId) override {
        return Write("set_both", {nickName, avatarId, userId});
    }

    // Reads in WAL mode never wait for the writer.
    bool ReadsWait() const override { return false; }

    void Ping() override {
        auto c = pool_.Acquire();
        Exec(c->Db(), "SELECT 1");
    }

 private:
    // Writes arriving together share one transaction and one sync of the log; this returns
    // once the commit holding this write is done.
    bool Write(const std::string& statement, std::vector<SqliteValue> values) {
        if (writes_) return writes_->Write(statement, std::move(values)) > 0;
        auto c = pool_.Acquire();
        c->Write(statement).BindAll(values).Step();
        // The connection is still held, so this count belongs to the update just run. SQLite
        // counts matched rows, so setting coins to the value they already have still returns true.
        return sqlite3_changes(c->Db()) > 0;
    }

    Pool<Connection> pool_;
    // The connection only the group committer writes on, and the committer.
    std::unique_ptr<Connection> writer_;
    // Declared after writer_ so that it is destroyed first; it works on that connection's handle,
    // which must still be open while it stops.
    std::unique_ptr<SqliteGroupCommitter> writes_;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const StoreOptions& options) {
    return std::make_unique<SqliteStore>(options);
}

}  // namespace quorlan::backend
