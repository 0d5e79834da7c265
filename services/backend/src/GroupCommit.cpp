/*
 * Gathers single writes from many threads into shared PostgreSQL transactions, so that one commit
 * serves a whole group. Write queues a statement on the lane chosen by its lock key and blocks on
 * a future; the lane's thread takes what has gathered, and RunBatch sends it through RunPipeline
 * and answers each future. A group that fails is rolled back and rerun write by write. One mutex
 * guards the queues, the stop flag and the totals, while each lane's connection is used by its own
 * thread alone.
 */
#include "GroupCommit.h"

#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>

#include "Store.h"

namespace backend {

// Sole owner of a libpq connection. PQfinish is also needed after a failed connection attempt,
// which is why the destructor tests only for null.
struct PgGroupCommitter::Connection {
    PGconn* conn = nullptr;
    ~Connection() {
        if (conn) PQfinish(conn);
    }
};

namespace {

std::string ErrorText(PGconn* conn) {
    std::string text = conn ? PQerrorMessage(conn) : "no connection";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

// An idle connection has nothing to read, so with a zero timeout any event, such as a close, an
// error or unexpected data, counts as closed. The test has meaning only while no reply is awaited.
bool IdleConnectionClosed(int socket) {
    if (socket < 0) return true;
    pollfd entry{socket, POLLIN, 0};
    return poll(&entry, 1, 0) != 0;
}

PgGroupCommitter::PgGroupCommitter(std::string url, std::vector<Statement> statements, int lanes,
                                   size_t maxBatch)
    : url_(std::move(url)),
      statements_(std::move(statements)),
      maxBatch_(std::max<size_t>(1, maxBatch)) {
    // All connections are opened before the first thread starts. If one fails, the exception
    // leaves no running thread behind, whose destruction would end the program.
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < std::max(1, lanes); ++i) connections.push_back(Connect());
    for (size_t i = 0; i < connections.size(); ++i) lanes_.push_back(std::make_unique<Lane>());
    for (size_t i = 0; i < connections.size(); ++i) {
        Lane& lane = *lanes_[i];
        // The thread keeps a reference to its lane, which stays valid because each lane has its
        // own heap object. The lambda is mutable so that it can hand its connection on to Loop.
        lane.thread = std::thread(
            [this, &lane, c = std::move(connections[i])]() mutable { Loop(lane, std::move(c)); });
    }
}

PgGroupCommitter::~PgGroupCommitter() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a lane between testing its condition and going to sleep
        // cannot miss the wake-up that follows.
        stopping_ = true;
    }
    for (auto& lane : lanes_) lane->wake.notify_all();
    for (auto& lane : lanes_) lane->thread.join();
    // The totals are read without the lock because every lane has been joined by now.
    spdlog::info("group commit: {} writes in {} commits, {} groups rerun write by write",
                 counts_.writes, counts_.commits, counts_.retriedBatches);
}

std::unique_ptr<PgGroupCommitter::Connection> PgGroupCommitter::Connect() const {
    auto fresh = std::make_unique<Connection>();
    fresh->conn = PQconnectdb(url_.c_str());
    if (PQstatus(fresh->conn) != CONNECTION_OK) {
        throw StoreError("postgresql: " + ErrorText(fresh->conn));
    }
    for (const auto& s : statements_) {
        PGresult* r = PQprepare(fresh->conn, s.name.c_str(), s.sql.c_str(), 0, nullptr);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        // The text belongs to the result, so it is copied before PQclear frees it.
        std::string error = ok ? "" : PQresultErrorMessage(r);
        PQclear(r);
        if (!ok) throw StoreError("postgresql: preparing " + s.name + ": " + error);
    }
    // Comes after the preparation because libpq does not allow the blocking PQprepare in pipeline
    // mode.
    if (PQenterPipelineMode(fresh->conn) != 1) {
        throw StoreError("postgresql: pipeline mode: " + ErrorText(fresh->conn));
    }
    return fresh;
}

// Blocks until the write is settled and returns the number of affected rows, or throws the
// StoreError stored for it. Writes with the same key share a lane, so they run in the order they
// were queued.
std::int64_t PgGroupCommitter::Write(const std::string& statement, std::vector<std::string> params,
                                     std::int64_t lockKey) {
    const std::string* name = nullptr;
    for (const auto& s : statements_) {
        if (s.name == statement) name = &s.name;
    }
    if (!name) throw StoreError("unknown statement " + statement);
    auto count = static_cast<std::int64_t>(lanes_.size());
    // The remainder of a negative key is negative, so count is added before the second one: with 4
    // lanes, key -3 gives (-3 + 4) % 4 = 1.
    Lane& lane = *lanes_[static_cast<size_t>((lockKey % count + count) % count)];
    std::future<std::int64_t> result;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) throw StoreError("store is shutting down");
        lane.queue.push_back(Pending{name, std::move(params), lockKey, {}});
        // Taken while the lock is held, since the lane may move the entry out of the queue as soon
        // as it is released.
        result = lane.queue.back().done.get_future();
    }
    lane.wake.notify_one();
    return result.get();
}

PgGroupCommitter::Counts PgGroupCommitter::Totals() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

// Counts waiting writes only; those a lane has already taken into a group are not included.
size_t PgGroupCommitter::Queued() const {
    std::lock_guard lock(mutex_);
    size_t queued = 0;
    for (const auto& lane : lanes_) queued += lane->queue.size();
    return queued;
}

void PgGroupCommitter::Loop(Lane& lane, std::unique_ptr<Connection> connection) {
    std::vector<Pending> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            lane.wake.wait(lock, [&] { return stopping_ || !lane.queue.empty(); });
            // Writes queued before the stop are still committed.
            if (lane.queue.empty()) return;
            // Takes what is there without waiting for more. Writes that arrive during the
            // following commit queue up and form the next group, so groups grow with the load.
            while (!lane.queue.empty() && batch.size() < maxBatch_) {
                batch.push_back(std::move(lane.queue.front()));
                lane.queue.pop_front();
            }
        }
        RunBatch(connection, batch);
        batch.clear();
    }
}

void PgGroupCommitter::RunBatch(std::unique_ptr<Connection>& connection,
                                std::vector<Pending>& batch) {
    std::vector<Pending*> all;
    for (auto& p : batch) all.push_back(&p);
    // Taking row locks in one common order keeps concurrent transactions from waiting on each
    // other in a circle. Keys 7, 3, 7 become 3, 7, 7, and the stable sort leaves the two 7s in
    // arrival order.
    std::stable_sort(all.begin(), all.end(),
                     [](const Pending* a, const Pending* b) { return a->lockKey < b->lockKey; });
    // Every write's outcome is settled first and answered only after the totals count it,
    // so a caller that reads the totals after its write returned sees that write in them.
    std::vector<std::int64_t> rows;
    std::vector<std::exception_ptr> failures(all.size());
    std::vector<bool> settled(all.size(), false);
    std::string error;
    std::uint64_t commits = 0;
    bool retried = false;
    try {
        // Checked before anything is sent, when reconnecting cannot repeat a write.
        if (!connection || PQstatus(connection->conn) != CONNECTION_OK ||
            IdleConnectionClosed(PQsocket(connection->conn))) {
            connection = Connect();
        }
        if (RunPipeline(*connection, all, rows, error)) {
            ++commits;
            settled.assign(all.size(), true);
        } else {
            // The group was rolled back as a whole; each write gets its own transaction so
            // that only the faulty one fails.
            retried = batch.size() > 1;
            // Clears the row counts left from the group that was rolled back.
            rows.assign(all.size(), 0);
            for (size_t i = 0; i < all.size(); ++i) {
                std::vector<std::int64_t> one;
                std::string oneError;
                if (RunPipeline(*connection, {all[i]}, one, oneError)) {
                    ++commits;
                    rows[i] = one[0];
                } else {
                    failures[i] = std::make_exception_ptr(StoreError("postgresql: " + oneError));
                }
                settled[i] = true;
            }
        }
    } catch (const StoreError& e) {
        // Connection lost: writes not yet answered may or may not have committed.
        auto failure = std::make_exception_ptr(e);
        for (size_t i = 0; i < all.size(); ++i) {
            if (!settled[i]) failures[i] = failure;
        }
        // Dropping the connection makes the next group open a fresh one and not read leftover
        // replies.
        connection.reset();
    }
    {
        std::lock_guard lock(mutex_);
        counts_.writes += batch.size();
        counts_.commits += commits;
        if (retried) ++counts_.retriedBatches;
    }
    for (size_t i = 0; i < all.size(); ++i) {
        if (failures[i]) {
            all[i]->done.set_exception(failures[i]);
        } else {
            all[i]->done.set_value(rows[i]);
        }
    }
}

// Returns true once the group is committed, and false with the reason in error after a rollback,
// when the connection can be used again. It throws when the exchange itself breaks down and the
// outcome is unknown.
bool PgGroupCommitter::RunPipeline(Connection& connection, const std::vector<Pending*>& writes,
                                   std::vector<std::int64_t>& rows, std::string& error) {
    PGconn* conn = connection.conn;
    auto broken = [&](const std::string& what) {
        return StoreError("postgresql connection lost (" + what + "): " + ErrorText(conn));
    };
    // Statements sent before one sync run as one implicit transaction: committed at the
    // sync when all succeed, rolled back entirely when one fails.
    for (auto* p : writes) {
        std::vector<const char*> values;
        values.reserve(p->params.size());
        for (const auto& v : p->params) values.push_back(v.c_str());
        if (PQsendQueryPrepared(conn, p->statement->c_str(), static_cast<int>(values.size()),
                                values.data(), nullptr, nullptr, 0) != 1) {
            throw broken("send");
        }
    }
    if (PQpipelineSync(conn) != 1) throw broken("sync");

    rows.assign(writes.size(), 0);
    bool ok = true;
    for (size_t i = 0; i < writes.size(); ++i) {
        // Results arrive in the order of sending, so result i belongs to write i. All are read
        // even after a failure, or the next group would receive the remaining ones.
        PGresult* r = PQgetResult(conn);
        if (!r) throw broken("result");
        ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK) {
            rows[i] = std::strtoll(PQcmdTuples(r), nullptr, 10);
        } else {
            // Only the first failure names the cause; the statements after it are merely reported
            // as aborted.
            if (status == PGRES_FATAL_ERROR && error.empty()) error = PQresultErrorMessage(r);
            ok = false;
        }
        PQclear(r);
        // Each statement's results end with a null.
        if (PGresult* end = PQgetResult(conn)) {
            PQclear(end);
            throw broken("unexpected result");
        }
    }
    // The sync's reply comes after the commit (and its WAL flush) or the rollback; an
    // error in its place is a failed commit.
    PGresult* r = PQgetResult(conn);
    if (!r) throw broken("sync result");
    ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_PIPELINE_SYNC) {
        if (error.empty()) error = PQresultErrorMessage(r);
        ok = false;
        PQclear(r);
        // The sync itself follows the error.
        r = PQgetResult(conn);
        while (r && PQresultStatus(r) != PGRES_PIPELINE_SYNC) {
            PQclear(r);
            r = PQgetResult(conn);
        }
        if (!r) throw broken("sync result");
    }
    PQclear(r);
    if (PQstatus(conn) != CONNECTION_OK) throw broken("status");
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    // The caller puts this text into the exception, so a failure always carries some reason.
    if (!ok && error.empty()) error = "group rolled back";
    return ok;
}

}  // namespace backend
