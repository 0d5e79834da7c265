/*
 * Stores users and their games in SQLite behind the Store interface. A store call takes a
 * connection from the pool, fetches one of its cached prepared statements, binds the values, steps
 * it and copies the result out before the connection goes back. The first connection applies the
 * migrations before others are opened, because statements are compiled against the finished
 * tables. Creating a user and migrating each run in one write transaction, so a failure leaves
 * nothing half done. SQLite errors surface as exceptions, while a missing row is an empty optional
 * or false.
 */
#include "SqliteStore.h"

#include <sqlite3.h>

#include <array>
#include <string>
#include <vector>

#include "Pool.h"

namespace backend {

// Column names cannot be bound as parameters, so SetField splices this text into its SQL. The
// names must match the columns of the games table.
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

// Owns one compiled statement. It must be destroyed before its connection is closed, since it
// keeps the raw handle for stepping and error texts.
class Statement {
 public:
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        // A failed prepare leaves stmt_ null, so throwing here leaks nothing although the
        // destructor will not run.
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
            SQLITE_OK) {
            throw StoreError(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    // Clears earlier bindings and results so the statement can run again.
    Statement& Reset() {
        // The return code is ignored because it only repeats the error of the previous run, which
        // Step has already reported.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return *this;
    }
    // Parameter indexes start at 1, while the column indexes of Int and Text start at 0.
    Statement& Bind(int index, std::int32_t value) {
        Check(sqlite3_bind_int(stmt_, index, value));
        return *this;
    }
    Statement& Bind(int index, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string may go away before
        // Step runs.
        Check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    // Returns true while a row is available.
    bool Step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // The message and code are copied before the reset, because later calls on the connection
        // may replace them.
        std::string message = sqlite3_errmsg(db_);
        int extended = sqlite3_extended_errcode(db_);
        // Resetting here keeps a failed cached statement from staying active on the connection
        // while the caller rolls back.
        sqlite3_reset(stmt_);
        // Only a UNIQUE violation becomes DuplicateIdentifier; other constraint failures, such as
        // a foreign key, end as StoreError.
        if (extended == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_UNIQUE) {
            throw DuplicateIdentifier(message);
        }
        throw StoreError("sqlite step: " + message);
    }
    // SQL NULL reads as 0, so a caller that must tell the two apart needs a separate column for
    // it.
    std::int32_t Int(int column) { return sqlite3_column_int(stmt_, column); }
    std::string Text(int column) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        // NULL becomes an empty string. The length is asked for after the text, so it is the byte
        // count of the UTF-8 form just fetched, and embedded zero bytes survive.
        return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }

 private:
    void Check(int rc) {
        if (rc != SQLITE_OK) throw StoreError(std::string("sqlite bind: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs all statements in the text, which lets one migration hold several, and discards any rows.
void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown";
        // The message is allocated by SQLite, so it is copied and freed before the throw.
        sqlite3_free(message);
        throw StoreError("sqlite: " + text);
    }
}

// One database handle with its own statement cache. NOMUTEX turns off SQLite's locking of the
// handle, so only one thread may use a connection at a time.
class Connection {
 public:
    Connection(const StoreOptions& options) {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(options.database.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            // A failed open can still yield a handle that has to be closed; closing null does
            // nothing.
            sqlite3_close(db_);
            throw StoreError("cannot open sqlite database: " + message);
        }
        try {
            sqlite3_extended_result_codes(db_, 1);
            sqlite3_busy_timeout(db_, 5000);
            // SQLite keeps this setting per connection, so each one must turn it on or the ON
            // DELETE CASCADE of games is not applied.
            Exec(db_, "PRAGMA foreign_keys = ON");
            Exec(db_, "PRAGMA journal_mode = WAL");
            // Any value other than "normal" selects FULL.
            Exec(db_, options.sqliteSynchronous == "normal" ? "PRAGMA synchronous = NORMAL"
                                                            : "PRAGMA synchronous = FULL");
        } catch (...) {
            // The destructor does not run when a constructor throws, so the handle is closed here.
            sqlite3_close(db_);
            throw;
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // Members are destroyed only after this body, yet sqlite3_close refuses to close while
        // statements exist. Each cached statement must therefore be released here first, including
        // any added later.
        statements_ = {};
        insertUser_.reset();
        insertGame_.reset();
        findUser_.reset();
        findGame_.reset();
        findBoth_.reset();
        setNick_.reset();
        setAvatar_.reset();
        setBoth_.reset();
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
    // Columns 0 to 5 follow the order ReadUser expects, 6 to 14 hold the game, and 15 is 1 when
    // the left join found no game.
    Statement& FindBoth() {
        return Lazy(findBoth_,
                    "SELECT u.user_id, u.user_identifier, u.nick_name, u.avatar_id, "
                    "u.country_code, u.token_hash, g.game_id, g.coins, g.gems, "
                    "g.games_played_online, g.games_played_offline, g.games_won_online, "
                    "g.games_won_offline, g.kills_online, g.kills_offline, g.game_id IS NULL "
                    "FROM users u LEFT JOIN games g ON g.user_id = u.user_id "
                    "WHERE u.user_id = ?1");
    }
    // Updates only if the game belongs to the user and the token hash matches, all in one
    // statement, so nothing can change between check and write.
    Statement& SetField(GameField field) {
        auto& slot = statements_[static_cast<size_t>(field)];
        return Lazy(slot, std::string("UPDATE games SET ") + GameFieldColumn(field) +
                              " = ?1 WHERE user_id = ?2 AND game_id = ?3 AND EXISTS (SELECT 1 "
                              "FROM users WHERE user_id = ?2 AND token_hash = ?4)");
    }
    Statement& SetNick() {
        return Lazy(setNick_, "UPDATE users SET nick_name = ?1 WHERE user_id = ?2");
    }
    Statement& SetAvatar() {
        return Lazy(setAvatar_, "UPDATE users SET avatar_id = ?1 WHERE user_id = ?2");
    }
    Statement& SetBoth() {
        return Lazy(setBoth_, "UPDATE users SET nick_name = ?1, avatar_id = ?2 WHERE user_id = ?3");
    }

 private:
    // Hands the statement out already reset, so callers can bind straight away. The returned
    // reference lives as long as the connection.
    Statement& Lazy(std::unique_ptr<Statement>& slot, const std::string& sql) {
        if (!slot) slot = std::make_unique<Statement>(db_, sql);
        return slot->Reset();
    }

    sqlite3* db_ = nullptr;
    // One slot per GameField, indexed by the enumerator's value.
    std::array<std::unique_ptr<Statement>, kGameFieldCount> statements_;
    std::unique_ptr<Statement> insertUser_, insertGame_, findUser_, findGame_, findBoth_, setNick_,
        setAvatar_, setBoth_;
};

// Runs a body inside BEGIN IMMEDIATE ... COMMIT, rolling back on any exception.
template <typename Body>
auto InTransaction(Connection& connection, Body&& body) {
    // IMMEDIATE takes the write lock at the start, so what the body reads cannot be changed by
    // another writer before the commit.
    Exec(connection.Db(), "BEGIN IMMEDIATE");
    try {
        auto result = body();
        // Inside the try, so a failed commit is rolled back as well.
        Exec(connection.Db(), "COMMIT");
        return result;
    } catch (...) {
        // The result is ignored so that the original exception is the one that reaches the caller.
        sqlite3_exec(connection.Db(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The stored version equals the number of migrations applied. With one migration, a new database
// reads 0, runs index 0 and records 1; the next start reads 1 and runs none. Append new migrations
// at the end, as inserting or reordering would break this count.
void Migrate(Connection& connection) {
    Exec(connection.Db(), "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    InTransaction(connection, [&] {
        Statement read(connection.Db(), "SELECT MAX(version) FROM schema_version");
        // MAX over an empty table yields one row holding NULL, which Int turns into 0.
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
        // InTransaction stores the body's result in a variable, so the body must return something.
        return 0;
    });
}

UserRecord ReadUser(Statement& s) {
    return UserRecord{s.Int(0), s.Text(1), s.Text(2), s.Int(3), s.Text(4), s.Text(5)};
}

GameRecord ReadGame(Statement& s) {
    return GameRecord{s.Int(0), s.Int(1), s.Int(2), s.Int(3), s.Int(4),
                      s.Int(5), s.Int(6), s.Int(7), s.Int(8)};
}

class SqliteStore : public Store {
 public:
    explicit SqliteStore(const StoreOptions& options) {
        auto first = std::make_unique<Connection>(options);
        Migrate(*first);
        pool_.Add(std::move(first));
        // An in-memory database is private to its connection, so it gets only one.
        int count = options.database == ":memory:" ? 1 : std::max(1, options.connections);
        // Starts at 1 because the migrated connection is already in the pool: a count of 4 opens
        // three more.
        for (int i = 1; i < count; ++i) pool_.Add(std::make_unique<Connection>(options));
    }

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
            // Read before the game insert, which would replace the connection's last rowid.
            sqlite3_int64 rowid = sqlite3_last_insert_rowid(c->Db());
            // SQLite rowids have 64 bits but the records hold 32. Throwing here also undoes the
            // insert.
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
        // Ends the read once the row is copied; otherwise the idle connection would keep its old
        // snapshot open.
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
            // Without this flag a user with no game would look like one whose game is all zeros.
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
        auto c = pool_.Acquire();
        c->SetField(field).Bind(1, value).Bind(2, userId).Bind(3, gameId).Bind(4, tokenHash).Step();
        // Counts matched rows, so writing the value already stored still returns true; false means
        // that no row met the conditions.
        return sqlite3_changes(c->Db()) > 0;
    }

    bool SetNickName(std::int32_t userId, const std::string& nickName) override {
        auto c = pool_.Acquire();
        c->SetNick().Bind(1, nickName).Bind(2, userId).Step();
        return sqlite3_changes(c->Db()) > 0;
    }

    bool SetAvatar(std::int32_t userId, std::int32_t avatarId) override {
        auto c = pool_.Acquire();
        c->SetAvatar().Bind(1, avatarId).Bind(2, userId).Step();
        return sqlite3_changes(c->Db()) > 0;
    }

    bool SetNickNameAndAvatar(std::int32_t userId, const std::string& nickName,
                              std::int32_t avatarId) override {
        auto c = pool_.Acquire();
        c->SetBoth().Bind(1, nickName).Bind(2, avatarId).Bind(3, userId).Step();
        return sqlite3_changes(c->Db()) > 0;
    }

    void Ping() override {
        auto c = pool_.Acquire();
        Exec(c->Db(), "SELECT 1");
    }

 private:
    Pool<Connection> pool_;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const StoreOptions& options) {
    return std::make_unique<SqliteStore>(options);
}

}  // namespace backend
