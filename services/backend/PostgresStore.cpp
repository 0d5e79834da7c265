/*
 * Keeps users and their game records in PostgreSQL. Opening the store migrates the schema, fills a
 * pool of connections with prepared statements and sets up a group committer. Lookups, pings and
 * user creation go through Run, which leases a pooled connection and deals with broken ones;
 * updates of existing rows go through writes_ instead, each with a lock key for its row. Failures
 * inside Run surface as StoreError, or as DuplicateIdentifier for a unique violation.
 */
#include "services/backend/PostgresStore.h"

#include <pqxx/pqxx>

#include <string>
#include <vector>

#include "services/backend/GroupCommit.h"
#include "services/backend/Pool.h"

namespace quorlan::backend {
namespace {

// The position in this list is the schema version: entry 0 brings a database to version 1. New
// steps belong at the end, since Migrate skips the entries a database already has and an edited
// old entry would not reach it.
const std::vector<std::string> kMigrations = {
    R"sql(
CREATE TABLE users (
    user_id SERIAL PRIMARY KEY,
    user_identifier TEXT NOT NULL UNIQUE,
    nick_name TEXT NOT NULL,
    avatar_id INTEGER NOT NULL,
    country_code TEXT NOT NULL,
    token_hash TEXT NOT NULL,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE TABLE games (
    game_id SERIAL PRIMARY KEY,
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

// Any two servers starting against the same database take this lock before migrating.
constexpr long kMigrationLock = 0x51756f72;

// Prepared statements belong to one server session, so a replacement made by Reconnect has to
// prepare them again too. The tables must already exist when this runs. Column order matters,
// because ReadUser and ReadGame pick fields by position.
std::unique_ptr<pqxx::connection> Connect(const std::string& url) {
    auto c = std::make_unique<pqxx::connection>(url);
    c->prepare("insert_user",
               "INSERT INTO users (user_identifier, nick_name, avatar_id, country_code, "
               "token_hash) VALUES ($1, $2, $3, $4, $5) RETURNING user_id");
    c->prepare("insert_game",
               "INSERT INTO games (user_id, coins, gems, games_played_online, "
               "games_played_offline, games_won_online, games_won_offline, kills_online, "
               "kills_offline) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING game_id");
    c->prepare("find_user",
               "SELECT user_id, user_identifier, nick_name, avatar_id, country_code, token_hash "
               "FROM users WHERE user_id = $1");
    c->prepare("find_game",
               "SELECT game_id, coins, gems, games_played_online, games_played_offline, "
               "games_won_online, games_won_offline, kills_online, kills_offline "
               "FROM games WHERE user_id = $1");
    // The first six columns match find_user, so ReadUser takes this row as well; the game starts
    // at column 6. The left join keeps a user without a game, with nulls in those columns, and the
    // unique games.user_id limits the result to one row.
    c->prepare("find_both",
               "SELECT u.user_id, u.user_identifier, u.nick_name, u.avatar_id, u.country_code, "
               "u.token_hash, g.game_id, g.coins, g.gems, g.games_played_online, "
               "g.games_played_offline, g.games_won_online, g.games_won_offline, "
               "g.kills_online, g.kills_offline FROM users u "
               "LEFT JOIN games g ON g.user_id = u.user_id WHERE u.user_id = $1");
    return c;
}

std::string Param(std::int32_t value) {
    return std::to_string(value);
}
const std::string& Param(const std::string& value) {
    return value;
}

// Lock keys of the rows a write changes: a user's game record, and the user.
std::int64_t GamesRow(std::int32_t userId) {
    return userId;
}
// Adding 2^32 keeps the two key ranges apart for any 32-bit id: user 7 has game key 7 and user key
// 4294967303. Without it, a user's two rows would share one key.
std::int64_t UsersRow(std::int32_t userId) {
    return (std::int64_t{1} << 32) + userId;
}

// Everything runs in one transaction, so a migration that fails leaves both the tables and the
// recorded version as they were.
void Migrate(const std::string& url) {
    pqxx::connection c(url);
    pqxx::work w(c);
    // Held until the transaction ends. A second server waits here, then reads the version the
    // first one committed and does not repeat its steps.
    w.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")");
    w.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    auto r = w.exec("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    int current = r[0][0].as<int>();
    if (current > static_cast<int>(kMigrations.size())) {
        throw StoreError("database schema version " + std::to_string(current) +
                         " is newer than this program knows");
    }
    // A new database gives current 0, runs entry 0 and records version 1. At the next start
    // current is 1 and the loop has nothing to do.
    for (size_t i = static_cast<size_t>(current); i < kMigrations.size(); ++i) {
        w.exec(kMigrations[i]);
        w.exec("INSERT INTO schema_version (version) VALUES (" + std::to_string(i + 1) + ")");
    }
    w.commit();
}

UserRecord ReadUser(const pqxx::row& r) {
    return UserRecord{r[0].as<std::int32_t>(), r[1].as<std::string>(), r[2].as<std::string>(),
                      r[3].as<std::int32_t>(), r[4].as<std::string>(), r[5].as<std::string>()};
}

GameRecord ReadGame(const pqxx::row& r) {
    return GameRecord{r[0].as<std::int32_t>(), r[1].as<std::int32_t>(), r[2].as<std::int32_t>(),
                      r[3].as<std::int32_t>(), r[4].as<std::int32_t>(), r[5].as<std::int32_t>(),
                      r[6].as<std::int32_t>(), r[7].as<std::int32_t>(), r[8].as<std::int32_t>()};
}

class PostgresStore : public Store {
 public:
    explicit PostgresStore(const StoreOptions& options) : url_(options.database) {
        try {
            // Must come before Connect, whose prepared statements name the tables created here.
            Migrate(url_);
            // At least one connection is opened even if options ask for 0, because Acquire on an
            // empty pool would wait forever.
            for (int i = 0; i < std::max(1, options.connections); ++i) pool_.Add(Connect(url_));
            writes_ = std::make_unique<PgGroupCommitter>(url_, WriteStatements("$"));
        } catch (const StoreError&) {
            // Passed on as it is, so the message about a newer schema gets no "postgresql:"
            // prefix.
            throw;
        } catch (const std::exception& e) {
            throw StoreError(std::string("postgresql: ") + e.what());
        }
    }

    // User and starting game share one transaction: if the second insert fails, w is destroyed
    // without a commit and the user row is rolled back. As a kWrite it is not repeated after a
    // lost connection, since the first attempt may have been stored and a repeat would then fail
    // as a duplicate.
    CreatedUser CreateUser(const NewUser& user) override {
        return Run(kWrite, [&](pqxx::connection& c) {
            pqxx::work w(c);
            auto r = w.exec_prepared1("insert_user", user.userIdentifier, user.nickName,
                                      user.avatarId, user.countryCode, user.tokenHash);
            CreatedUser created;
            created.user = UserRecord{r[0].as<std::int32_t>(), user.userIdentifier, user.nickName,
                                      user.avatarId,           user.countryCode,    user.tokenHash};
            if (user.startingGame) {
                const GameRecord& g = *user.startingGame;
                auto gr =
                    w.exec_prepared1("insert_game", created.user.userId, g.coins, g.gems,
                                     g.gamesPlayedOnline, g.gamesPlayedOffline, g.gamesWonOnline,
                                     g.gamesWonOffline, g.killsOnline, g.killsOffline);
                // The result is a copy of the caller's game, with gameId replaced by the one the
                // database assigned.
                created.game = g;
                created.game->gameId = gr[0].as<std::int32_t>();
            }
            w.commit();
            return created;
        });
    }

    std::optional<UserRecord> FindUser(std::int32_t userId) override {
        return Run(kRead, [&](pqxx::connection& c) {
            // A single select needs no transaction block, which saves the round trips for begin
            // and commit.
            pqxx::nontransaction w(c);
            auto r = w.exec_prepared("find_user", userId);
            return r.empty() ? std::optional<UserRecord>() : ReadUser(r[0]);
        });
    }

    std::optional<GameRecord> FindGame(std::int32_t userId) override {
        return Run(kRead, [&](pqxx::connection& c) {
            pqxx::nontransaction w(c);
            auto r = w.exec_prepared("find_game", userId);
            return r.empty() ? std::optional<GameRecord>() : ReadGame(r[0]);
        });
    }

    std::optional<UserAndGame> FindUserAndGame(std::int32_t userId) override {
        return Run(kRead, [&](pqxx::connection& c) {
            pqxx::nontransaction w(c);
            auto r = w.exec_prepared("find_both", userId);
            std::optional<UserAndGame> result;
            if (r.empty()) return result;
            result.emplace();
            result->user = ReadUser(r[0]);
            // game_id is a primary key, so a null here means the join found no game; result->game
            // then stays empty.
            if (!r[0][6].is_null()) {
                const auto& row = r[0];
                result->game = GameRecord{row[6].as<std::int32_t>(),  row[7].as<std::int32_t>(),
                                          row[8].as<std::int32_t>(),  row[9].as<std::int32_t>(),
                                          row[10].as<std::int32_t>(), row[11].as<std::int32_t>(),
                                          row[12].as<std::int32_t>(), row[13].as<std::int32_t>(),
                                          row[14].as<std::int32_t>()};
            }
            return result;
        });
    }

    bool SetGameField(std::int32_t userId, std::int32_t gameId, GameField field, std::int32_t value,
                      const std::string& tokenHash) override {
        return Write(GamesRow(userId), FieldStatement(field), value, userId, gameId, tokenHash);
    }
    bool SetGameFieldThen(std::int32_t userId, std::int32_t gameId, GameField field,
                          std::int32_t value, const std::string& tokenHash,
                          WriteDone done) override {
        // Takes the same values in the same order as SetGameField, but reports through done. The
        // parameters are copied into new strings, so the write does not refer to the caller's
        // tokenHash.
        writes_->WriteThen(FieldStatement(field),
                           {std::string(Param(value)), std::string(Param(userId)),
                            std::string(Param(gameId)), std::string(Param(tokenHash))},
                           GamesRow(userId),
                           [done = std::move(done)](std::int64_t rows, std::exception_ptr failure) {
                               done(rows > 0, failure);
                           });
        // True says only that the write was handed over; whether a row changed comes through done.
        return true;
    }

    bool SetNickName(std::int32_t userId, const std::string& nickName) override {
        return Write(UsersRow(userId), "set_nick", nickName, userId);
    }
    bool SetAvatar(std::int32_t userId, std::int32_t avatarId) override {
        return Write(UsersRow(userId), "set_avatar", avatarId, userId);
    }
    bool SetNickNameAndAvatar(std::int32_t userId, const std::string& nickName,
                              std::int32_t avatarId) override {
        return Write(UsersRow(userId), "set_both", nickName, avatarId, userId);
    }

    // Leases a connection like any other read, so it waits while all are in use and gets one retry
    // after a lost connection. It returns normally only if the database answered.
    void Ping() override {
        Run(kRead, [](pqxx::connection& c) {
            pqxx::nontransaction w(c);
            w.exec("SELECT 1");
            return 0;
        });
    }

 private:
    // Param turns each argument into text in call order, so callers must list them in the order of
    // the statement's placeholders.
    template <typename... Args>
    bool Write(std::int64_t row, const std::string& statement, const Args&... args) {
        // Writes arriving together share one transaction and one WAL flush; this returns
        // once the commit holding this write is done.
        return writes_->Write(statement, {std::string(Param(args))...}, row) > 0;
    }

    // Whether an operation may run again after its connection broke: a read may, a write
    // whose commit may or may not have happened must not.
    enum Kind { kRead, kWrite };

    // Runs one operation on a pooled connection. A connection the server closed while it
    // sat in the pool (a database restart) is replaced first, before anything is sent on
    // it. A connection that breaks during the operation is replaced for the next caller; a
    // read then runs once more on the fresh connection, a write fails with StoreError.
    template <typename Body>
    auto Run(Kind kind, Body&& body) -> decltype(body(std::declval<pqxx::connection&>())) {
        // The lease gives its connection back to the pool when Run ends, by return or by
        // exception.
        auto lease = pool_.Acquire();
        if (IdleConnectionClosed(lease->sock())) Reconnect(lease);
        for (bool retried = false;; retried = true) {
            try {
                return body(*lease);
            } catch (const pqxx::unique_violation& e) {
                throw DuplicateIdentifier(e.what());
            } catch (const pqxx::broken_connection& e) {
                // Reconnect stands first in the condition so that a failed write also leaves a
                // fresh connection behind. A read that breaks twice reconnects twice, then throws
                // because retried is set.
                if (Reconnect(lease) && kind == kRead && !retried) continue;
                throw StoreError(std::string("postgresql connection lost: ") + e.what());
            } catch (const std::exception& e) {
                throw StoreError(std::string("postgresql: ") + e.what());
            }
        }
    }

    // Swaps the leased connection for a new one; false (keeping the old object, which the
    // next caller tries again) when the server cannot be reached.
    bool Reconnect(Pool<pqxx::connection>::Lease& lease) {
        try {
            // Connect finishes before Replace starts, so if it throws the lease still holds the
            // old object. An emptied lease would return nothing and the pool would shrink by one.
            lease.Replace(Connect(url_));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    std::string url_;
    Pool<pqxx::connection> pool_;
    std::unique_ptr<PgGroupCommitter> writes_;
};

}  // namespace

// The constructor migrates and connects, so an unreachable database shows up here as a StoreError
// rather than at the first query.
std::unique_ptr<Store> OpenPostgresStore(const StoreOptions& options) {
    return std::make_unique<PostgresStore>(options);
}

}  // namespace quorlan::backend
