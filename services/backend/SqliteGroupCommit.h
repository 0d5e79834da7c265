#pragma once

// Group commit on SQLite: the single writer connection commits the writes that arrived
// together in one transaction with one sync of the log.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/backend/CommitLanes.h"
#include "services/backend/SqliteStatement.h"

namespace quorlan::backend {

// Group commit on SQLite: the writes handed in while a commit is in flight wait together
// and then run in one transaction, so that they share one sync of the write-ahead log.
// Each caller returns only after the commit that holds its write has finished, so an
// acknowledged write is as durable as one committed on its own.
//
// SQLite has one writer per database, so there is one lane: one connection (given by the
// owner, used only by the lane's thread from then on) and one thread. Inside a group a
// statement that fails takes back only its own changes and fails alone; should SQLite end
// the transaction itself (an I/O error, a full disk), the writes before it run again in a
// new one. A commit that fails fails every write of its group, none of which was written.
class SqliteGroupCommitter {
 public:
    using Value = SqliteValue;

    // Prepares the statements on db, which must outlive the committer and is used by its
    // thread only; throws StoreError when one does not prepare.
    SqliteGroupCommitter(sqlite3* db, const std::vector<StatementText>& statements,
                         size_t maxBatch = 256);
    ~SqliteGroupCommitter();
    SqliteGroupCommitter(const SqliteGroupCommitter&) = delete;
    SqliteGroupCommitter& operator=(const SqliteGroupCommitter&) = delete;

    // Runs the statement with the values bound to ?1, ?2, ... in the next group; returns
    // the number of rows it changed once its transaction has committed. Throws StoreError.
    std::int64_t Write(const std::string& statement, std::vector<Value> values);
    // Same, without waiting: done runs on the committer's thread once the write's
    // transaction has committed, with the rows it changed or its failure.
    void WriteThen(const std::string& statement, std::vector<Value> values, WriteSettled done);

    GroupCommitCounts Totals() const;
    // Writes waiting for the next group.
    size_t Queued() const;

 private:
    struct QueuedWrite {
        Statement* statement;
        std::vector<Value> values;
    };
    using Lanes = CommitLanes<QueuedWrite>;

    Lanes::GroupOutcome RunGroup(std::vector<Lanes::Pending>& group);
    Statement* Find(const std::string& statement) const;

    sqlite3* db_;
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<Statement>> statements_;
    std::unique_ptr<Statement> begin_, commit_, rollback_;
    std::unique_ptr<Lanes> lanes_;
};

}  // namespace quorlan::backend
