#pragma once

// The backend's storage interface: users and their game records, the single-value writes
// the game sends, and the errors a store reports. SQLite and PostgreSQL implement it.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorlan::backend {

// A failure of the storage layer itself (connection lost, disk full, schema mismatch).
// Requests that hit one are answered with status "error"; nothing half-written remains,
// because every operation runs in one transaction.
class StoreError : public std::runtime_error {
 public:
    using std::runtime_error::runtime_error;
};

// Thrown by CreateUser when the generated public identifier is already taken, so the
// caller can draw another one.
class DuplicateIdentifier : public StoreError {
 public:
    using StoreError::StoreError;
};

struct UserRecord {
    std::int32_t userId = 0;
    std::string userIdentifier;
    std::string nickName;
    std::int32_t avatarId = 0;
    std::string countryCode;
    // Hex SHA-256 of the user's write secret; the secret itself is never stored.
    std::string tokenHash;
};

struct GameRecord {
    std::int32_t gameId = 0;
    std::int32_t coins = 0;
    std::int32_t gems = 0;
    std::int32_t gamesPlayedOnline = 0;
    std::int32_t gamesPlayedOffline = 0;
    std::int32_t gamesWonOnline = 0;
    std::int32_t gamesWonOffline = 0;
    std::int32_t killsOnline = 0;
    std::int32_t killsOffline = 0;
};

// The single-value columns of a game record that the game writes one at a time.
enum class GameField {
    Coins,
    Gems,
    GamesPlayedOnline,
    GamesPlayedOffline,
    GamesWonOnline,
    GamesWonOffline,
    KillsOnline,
    KillsOffline,
};
inline constexpr int kGameFieldCount = 8;

// Column name of a field; the names are fixed here and never come from a request.
const char* GameFieldColumn(GameField field);

// A named SQL statement a store prepares once.
struct StatementText {
    std::string name;
    std::string sql;
};

// Name of the write statement of a field in WriteStatements.
std::string FieldStatement(GameField field);

// The single-row writes both stores run through group commit: one per field ("set_coins"
// ...; parameters value, user_id, game_id, token_hash), "set_nick" (nick_name, user_id),
// "set_avatar" (avatar_id, user_id) and "set_both" (nick_name, avatar_id, user_id).
// Parameter n is written as parameterPrefix followed by n ("$" for PostgreSQL, "?" for
// SQLite).
std::vector<StatementText> WriteStatements(const std::string& parameterPrefix);

struct NewUser {
    std::string userIdentifier;
    std::string nickName;
    std::int32_t avatarId = 0;
    std::string countryCode;
    std::string tokenHash;
    // When set, a game record with these starting balances and zero counters is created
    // in the same transaction as the user.
    std::optional<GameRecord> startingGame;
};

struct UserAndGame {
    UserRecord user;
    std::optional<GameRecord> game;
};

struct CreatedUser {
    UserRecord user;
    std::optional<GameRecord> game;
};

// Persistent storage of users and their game records. Implementations are safe to call
// from several threads at once.
class Store {
 public:
    virtual ~Store() = default;

    virtual CreatedUser CreateUser(const NewUser& user) = 0;
    virtual std::optional<UserRecord> FindUser(std::int32_t userId) = 0;
    virtual std::optional<GameRecord> FindGame(std::int32_t userId) = 0;
    // Both records in one round trip; the game record is empty when the user has none.
    virtual std::optional<UserAndGame> FindUserAndGame(std::int32_t userId) = 0;

    // Each write returns false when no matching row exists (and then changes nothing).
    // A field write also requires tokenHash to be the user's, checked in the same
    // statement, so the common case costs one round trip.
    virtual bool SetGameField(std::int32_t userId, std::int32_t gameId, GameField field,
                              std::int32_t value, const std::string& tokenHash) = 0;
    // Called once a write handed in without waiting is settled: whether it changed a row,
    // or its failure (a StoreError). It may run on the store's committing thread.
    using WriteDone = std::function<void(bool written, std::exception_ptr failure)>;
    // SetGameField without waiting: hands the write to the store's group commit and returns
    // true; done runs once the commit that holds the write has finished, so a reply sent
    // from it is as durable as one sent after SetGameField returned. Returns false, without
    // calling done, when the store has no group commit to hand the write to (the caller
    // then calls SetGameField on a thread that may wait). Throws StoreError, without
    // calling done, when the store is stopping.
    virtual bool SetGameFieldThen(std::int32_t userId, std::int32_t gameId, GameField field,
                                  std::int32_t value, const std::string& tokenHash,
                                  WriteDone done) {
        (void)userId, (void)gameId, (void)field, (void)value, (void)tokenHash, (void)done;
        return false;
    }
    virtual bool SetNickName(std::int32_t userId, const std::string& nickName) = 0;
    virtual bool SetAvatar(std::int32_t userId, std::int32_t avatarId) = 0;
    virtual bool SetNickNameAndAvatar(std::int32_t userId, const std::string& nickName,
                                      std::int32_t avatarId) = 0;

    // Cheap round trip for the health endpoint; throws StoreError when the store is down.
    virtual void Ping() = 0;

    // Whether a read waits on another process (a database server) rather than being
    // answered from this process's own file in microseconds.
    virtual bool ReadsWait() const { return true; }
};

struct StoreOptions {
    // A file path (SQLite) or a postgresql:// / postgres:// URL.
    std::string database;
    int connections = 4;
    // SQLite "synchronous" level: "full" (survives power loss) or "normal" (survives a
    // crash of the process).
    std::string sqliteSynchronous = "full";
};

// Opens the store named by the options and applies pending schema migrations.
std::unique_ptr<Store> OpenStore(const StoreOptions& options);

bool IsPostgresUrl(const std::string& database);

}  // namespace quorlan::backend
