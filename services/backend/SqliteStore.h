#pragma once

// The SQLite store: one file in WAL mode, reads on pooled connections, writes through
// group commit on a connection of their own.

#include "services/backend/Store.h"

namespace quorlan::backend {

// One SQLite file in WAL mode with foreign keys on; ":memory:" gives a private
// in-memory database (tests, fuzzing).
std::unique_ptr<Store> OpenSqliteStore(const StoreOptions& options);

}  // namespace quorlan::backend
