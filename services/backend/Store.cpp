/*
 * Holds what both stores share: the named update statements and the choice between PostgreSQL and
 * SQLite by the form of the database string. Statement names and column names come from one
 * function, so a field's name and its SQL cannot drift apart.
 */
#include "services/backend/Store.h"

#include "services/backend/PostgresStore.h"
#include "services/backend/SqliteStore.h"

namespace quorlan::backend {

std::string FieldStatement(GameField field) {
    return std::string("set_") + GameFieldColumn(field);
}

std::vector<StatementText> WriteStatements(const std::string& parameterPrefix) {
    auto p = [&](int n) { return parameterPrefix + std::to_string(n); };
    std::vector<StatementText> statements;
    for (int i = 0; i < kGameFieldCount; ++i) {
        auto field = static_cast<GameField>(i);
        // The user id appears twice but is one numbered parameter, bound once. With "?" the coins
        // statement sets coins = ?1 for user ?2 and game ?3 if that user's token hash is ?4.
        statements.push_back({FieldStatement(field),
                              std::string("UPDATE games SET ") + GameFieldColumn(field) + " = " +
                                  p(1) + " WHERE user_id = " + p(2) + " AND game_id = " + p(3) +
                                  " AND EXISTS (SELECT 1 FROM users WHERE user_id = " + p(2) +
                                  " AND token_hash = " + p(4) + ")"});
    }
    statements.push_back(
        {"set_nick", "UPDATE users SET nick_name = " + p(1) + " WHERE user_id = " + p(2)});
    statements.push_back(
        {"set_avatar", "UPDATE users SET avatar_id = " + p(1) + " WHERE user_id = " + p(2)});
    statements.push_back({"set_both", "UPDATE users SET nick_name = " + p(1) +
                                          ", avatar_id = " + p(2) + " WHERE user_id = " + p(3)});
    return statements;
}

bool IsPostgresUrl(const std::string& database) {
    // Searching backwards from position 0 can match only at the start.
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> OpenStore(const StoreOptions& options) {
    if (IsPostgresUrl(options.database)) return OpenPostgresStore(options);
    return OpenSqliteStore(options);
}

}  // namespace quorlan::backend
