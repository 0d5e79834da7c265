#pragma once

#include "Store.h"

namespace backend {

// One SQLite file in WAL mode with foreign keys on; ":memory:" gives a private
// in-memory database (tests, fuzzing).
std::unique_ptr<Store> OpenSqliteStore(const StoreOptions& options);

}  // namespace backend
