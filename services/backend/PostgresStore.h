#pragma once

// The PostgreSQL store: pooled connections for reads and registrations, group commit for
// the single-row writes.

#include "services/backend/Store.h"

namespace quorlan::backend {

// PostgreSQL through libpqxx; options.database is a postgresql:// connection URL.
std::unique_ptr<Store> OpenPostgresStore(const StoreOptions& options);

}  // namespace quorlan::backend
