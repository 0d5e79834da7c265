/*
 * Picks the database backend from the connection string alone: either PostgreSQL URL prefix
 * selects PostgreSQL, and any other text goes to SQLite.
 */
#include "Store.h"

#include "PostgresStore.h"
#include "SqliteStore.h"

namespace backend {

bool IsPostgresUrl(const std::string& database) {
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> OpenStore(const StoreOptions& options) {
    if (IsPostgresUrl(options.database)) return OpenPostgresStore(options);
    return OpenSqliteStore(options);
}

}  // namespace backend
