#pragma once

// Group commit on PostgreSQL: writes that arrive together share one pipelined round trip
// and one WAL flush, on several lanes side by side.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/backend/CommitLanes.h"

namespace quorlan::backend {

// True when an idle database connection's socket has been closed by the server or holds a
// message nobody asked for (a server that shuts down says so, then closes). Such a
// connection is replaced before use; nothing has been sent on it yet, so doing so is safe
// for writes too. Costs one poll without waiting.
bool IdleConnectionClosed(int socket);

// Group commit on PostgreSQL: writes handed in while a commit is in flight are sent
// together, in one pipelined round trip, as one transaction, so that many writes share
// one WAL flush. Each caller returns only after the commit that holds its write has
// finished, so an acknowledged write is as durable as one committed on its own.
//
// Several lanes (a connection, a queue and a thread each) commit in parallel, so that one
// group executes while another waits for its flush. A write goes to the lane its lock key
// names, so writes to one row always share one lane's groups instead of waiting for one
// another's row locks across lanes, and keep their order. Each group takes its row locks in
// the order of the lock keys, so groups of other servers on the same database never
// deadlock with it.
//
// A batch that fails as a whole (one of its statements failed, a deadlock with another
// server) is rolled back and its writes run again one by one, so one bad write never
// fails the others. When the connection breaks during a batch, whether it committed is
// unknown: every write of that batch fails with StoreError and none is replayed. A
// connection that the server closed while idle (a restart) is replaced before a batch is
// sent on it.
class PgGroupCommitter {
 public:
    using Statement = StatementText;

    // Connects to url (a libpq connection string) and prepares the statements; throws
    // StoreError when that fails.
    PgGroupCommitter(std::string url, std::vector<Statement> statements, int lanes = 4,
                     size_t maxBatch = 128);
    ~PgGroupCommitter();
    PgGroupCommitter(const PgGroupCommitter&) = delete;
    PgGroupCommitter& operator=(const PgGroupCommitter&) = delete;

    // Runs the prepared statement with text parameters in the next group; returns the
    // number of rows it changed once its transaction has committed. lockKey names the row
    // the write locks (equal keys for the same row). Throws StoreError.
    std::int64_t Write(const std::string& statement, std::vector<std::string> params,
                       std::int64_t lockKey = 0);
    // Same, without waiting: done runs on the lane's thread once the write's transaction
    // has committed, with the rows it changed or its failure.
    void WriteThen(const std::string& statement, std::vector<std::string> params,
                   std::int64_t lockKey, WriteSettled done);

    using Counts = GroupCommitCounts;
    Counts Totals() const;
    // Writes waiting for the next group.
    size_t Queued() const;

 private:
    struct QueuedWrite {
        const std::string* statement;
        std::vector<std::string> params;
    };
    using Lanes = CommitLanes<QueuedWrite>;
    using Pending = Lanes::Pending;
    struct Connection;

    Lanes::GroupOutcome RunBatch(std::unique_ptr<Connection>& connection,
                                 std::vector<Pending>& batch);
    // Sends the writes as one pipeline ending in a sync; fills rows per write and returns
    // true when the whole group committed. Throws StoreError when the connection broke.
    static bool RunPipeline(Connection& connection, std::vector<Pending*> const& writes,
                            std::vector<std::int64_t>& rows, std::string& error);
    std::unique_ptr<Connection> Connect() const;
    const std::string* Find(const std::string& statement) const;

    std::string url_;
    std::vector<Statement> statements_;
    // One per lane, used only by that lane's thread.
    std::vector<std::unique_ptr<Connection>> connections_;
    std::unique_ptr<Lanes> lanes_;
};

}  // namespace quorlan::backend
