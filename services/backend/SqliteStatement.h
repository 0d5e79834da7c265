#pragma once

// A prepared SQLite statement with typed binding, failures reported as StoreError.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "services/backend/Store.h"

namespace quorlan::backend {

// A value bound to a statement's parameter.
using SqliteValue = std::variant<std::int64_t, std::string>;

// A prepared SQLite statement that reports failures as StoreError (DuplicateIdentifier
// for a unique constraint) and can be run again after Reset.
class Statement {
 public:
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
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
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return *this;
    }
    Statement& Bind(int index, std::int32_t value) {
        Check(sqlite3_bind_int(stmt_, index, value));
        return *this;
    }
    Statement& Bind(int index, std::int64_t value) {
        Check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& Bind(int index, const std::string& value) {
        Check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    // Binds the values to ?1, ?2, ... in order.
    Statement& BindAll(const std::vector<SqliteValue>& values) {
        for (size_t i = 0; i < values.size(); ++i) {
            std::visit([&](const auto& v) { Bind(static_cast<int>(i + 1), v); }, values[i]);
        }
        return *this;
    }
    // Returns true while a row is available.
    bool Step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        std::string message = sqlite3_errmsg(db_);
        int extended = sqlite3_extended_errcode(db_);
        sqlite3_reset(stmt_);
        if (extended == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_UNIQUE) {
            throw DuplicateIdentifier(message);
        }
        throw StoreError("sqlite step: " + message);
    }
    std::int32_t Int(int column) { return sqlite3_column_int(stmt_, column); }
    std::string Text(int column) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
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

inline void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown";
        sqlite3_free(message);
        throw StoreError("sqlite: " + text);
    }
}

}  // namespace quorlan::backend
