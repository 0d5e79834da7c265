#pragma once

#include "Store.h"

namespace backend {

// PostgreSQL through libpqxx; options.database is a postgresql:// connection URL.
std::unique_ptr<Store> OpenPostgresStore(const StoreOptions& options);

}  // namespace backend
