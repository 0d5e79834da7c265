/*
 * Runs queued writes against PostgreSQL in groups, one libpq connection per lane. Write and
 * WriteThen look up the statement and hand it to CommitLanes, which calls RunBatch with a group
 * and the lane's connection. RunBatch orders the group by lock key, replaces a dead connection and
 * sends everything through RunPipeline as one transaction; if that rolls back, it repeats the
 * writes singly. Results travel back in the Pending entries, as rows or as a failure. A StoreError
 * out of RunPipeline means the connection broke, while a false return means the server refused the
 * work but the connection is still usable.
 */
#include "services/backend/GroupCommit.h"

#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>

#include "services/backend/Store.h"

namespace quorlan::backend {

// Owns the PGconn. PQconnectdb hands back an object even when connecting fails, and that one needs
// PQfinish as well.
struct PgGroupCommitter::Connection {
    PGconn* conn = nullptr;
    ~Connection() {
        if (conn) PQfinish(conn);
    }
};

namespace {

// libpq ends its messages with a newline, which is trimmed so the text can sit inside a longer
// message.
std::string ErrorText(PGconn* conn) {
    std::string text = conn ? PQerrorMessage(conn) : "no connection";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

bool IdleConnectionClosed(int socket) {
    // Checked first because poll ignores negative descriptors and would report nothing to read,
    // which here means a healthy connection.
    if (socket < 0) return true;
    pollfd entry{socket, POLLIN, 0};
    // Zero is the one good answer: data waiting, a hang-up and a failed poll all count as closed.
    return poll(&entry, 1, 0) != 0;
}

PgGroupCommitter::PgGroupCommitter(std::string url, std::vector<Statement> statements, int lanes,
                                   size_t maxBatch)
    : url_(std::move(url)), statements_(std::move(statements)) {
    // Asking for zero or fewer lanes still gives one. The vector reaches its final size before
    // lanes_ is built, since the lane count is taken from it and the callback indexes it by lane.
    for (int i = 0; i < std::max(1, lanes); ++i) connections_.push_back(Connect());
    lanes_ = std::make_unique<Lanes>(connections_.size(), maxBatch,
                                     [this](size_t lane, std::vector<Pending>& batch) {
                                         return RunBatch(connections_[lane], batch);
                                     });
}

PgGroupCommitter::~PgGroupCommitter() {
    // Stopping first makes the totals below final. lanes_ is also the last member declared, so it
    // is destroyed before the connections its callback uses.
    lanes_->Stop();
    auto counts = lanes_->Totals();
    spdlog::info(
        "group commit: {} writes in {} commits, {} groups rerun write by write; per write, "
        "wait for its group p50 {:.2f} ms p99 {:.2f} ms, its group's commit p50 {:.2f} ms p99 "
        "{:.2f} ms",
        counts.writes, counts.commits, counts.retriedBatches, counts.waiting.QuantileMs(0.5),
        counts.waiting.QuantileMs(0.99), counts.committing.QuantileMs(0.5),
        counts.committing.QuantileMs(0.99));
}

std::unique_ptr<PgGroupCommitter::Connection> PgGroupCommitter::Connect() const {
    auto fresh = std::make_unique<Connection>();
    fresh->conn = PQconnectdb(url_.c_str());
    if (PQstatus(fresh->conn) != CONNECTION_OK) {
        throw StoreError("postgresql: " + ErrorText(fresh->conn));
    }
    for (const auto& s : statements_) {
        // No parameter types are given, so the server infers them from the SQL.
        PGresult* r = PQprepare(fresh->conn, s.name.c_str(), s.sql.c_str(), 0, nullptr);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        // Copied out before PQclear, which frees the message.
        std::string error = ok ? "" : PQresultErrorMessage(r);
        PQclear(r);
        if (!ok) throw StoreError("postgresql: preparing " + s.name + ": " + error);
    }
    // Comes after the preparing, because libpq refuses blocking calls such as PQprepare in
    // pipeline mode.
    if (PQenterPipelineMode(fresh->conn) != 1) {
        throw StoreError("postgresql: pipeline mode: " + ErrorText(fresh->conn));
    }
    return fresh;
}

// The pointer goes into statements_, which stays unchanged after construction, so queued writes
// can hold it without copying the name. An unknown name throws in the caller before anything is
// queued.
const std::string* PgGroupCommitter::Find(const std::string& statement) const {
    for (const auto& s : statements_) {
        if (s.name == statement) return &s.name;
    }
    throw StoreError("unknown statement " + statement);
}

std::int64_t PgGroupCommitter::Write(const std::string& statement, std::vector<std::string> params,
                                     std::int64_t lockKey) {
    return lanes_->Submit(QueuedWrite{Find(statement), std::move(params)}, lockKey);
}

void PgGroupCommitter::WriteThen(const std::string& statement, std::vector<std::string> params,
                                 std::int64_t lockKey, WriteSettled done) {
    lanes_->SubmitThen(QueuedWrite{Find(statement), std::move(params)}, lockKey, std::move(done));
}

PgGroupCommitter::Counts PgGroupCommitter::Totals() const {
    return lanes_->Totals();
}

size_t PgGroupCommitter::Queued() const {
    return lanes_->Queued();
}

PgGroupCommitter::Lanes::GroupOutcome PgGroupCommitter::RunBatch(
    std::unique_ptr<Connection>& connection, std::vector<Pending>& batch) {
    std::vector<Pending*> all;
    for (auto& p : batch) all.push_back(&p);
    // Sorting pointers leaves the batch itself in place, and the stable sort keeps writes with
    // equal keys in their batch order.
    std::stable_sort(all.begin(), all.end(),
                     [](const Pending* a, const Pending* b) { return a->lockKey < b->lockKey; });
    std::vector<std::int64_t> rows;
    // Marks writes whose outcome is known, so the catch below cannot overwrite an answer already
    // given.
    std::vector<bool> settled(all.size(), false);
    std::string error;
    Lanes::GroupOutcome outcome;
    try {
        // The pointer is empty after an earlier break. If Connect throws here, nothing was sent,
        // and the whole batch fails with its error.
        if (!connection || PQstatus(connection->conn) != CONNECTION_OK ||
            IdleConnectionClosed(PQsocket(connection->conn))) {
            connection = Connect();
        }
        if (RunPipeline(*connection, all, rows, error)) {
            ++outcome.commits;
            for (size_t i = 0; i < all.size(); ++i) all[i]->rows = rows[i];
            settled.assign(all.size(), true);
        } else {
            // The group was rolled back as a whole; each write gets its own transaction so
            // that only the faulty one fails.
            outcome.retried = batch.size() > 1;
            for (size_t i = 0; i < all.size(); ++i) {
                // Fresh for each write, because RunPipeline keeps a text already present in error
                // instead of replacing it.
                std::vector<std::int64_t> one;
                std::string oneError;
                if (RunPipeline(*connection, {all[i]}, one, oneError)) {
                    ++outcome.commits;
                    all[i]->rows = one[0];
                } else {
                    all[i]->failure =
                        std::make_exception_ptr(StoreError("postgresql: " + oneError));
                }
                settled[i] = true;
            }
        }
    } catch (const StoreError& e) {
        // Connection lost: writes not yet answered may or may not have committed.
        auto failure = std::make_exception_ptr(e);
        // If three writes are being repeated and the connection breaks during the second, the
        // first keeps its result while the second and third get this failure, though the third was
        // not sent again.
        for (size_t i = 0; i < all.size(); ++i) {
            if (!settled[i]) all[i]->failure = failure;
        }
        connection.reset();
    }
    return outcome;
}

// False means rolled back, and rows must then be ignored even where counts were filled in.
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
        values.reserve(p->write.params.size());
        for (const auto& v : p->write.params) values.push_back(v.c_str());
        if (PQsendQueryPrepared(conn, p->write.statement->c_str(), static_cast<int>(values.size()),
                                values.data(), nullptr, nullptr, 0) != 1) {
            throw broken("send");
        }
    }
    if (PQpipelineSync(conn) != 1) throw broken("sync");

    rows.assign(writes.size(), 0);
    bool ok = true;
    // Results arrive in the order of sending, so result i belongs to write i.
    for (size_t i = 0; i < writes.size(); ++i) {
        PGresult* r = PQgetResult(conn);
        if (!r) throw broken("result");
        ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK) {
            rows[i] = std::strtoll(PQcmdTuples(r), nullptr, 10);
        } else {
            // After a failed statement the server skips the rest up to the sync and reports them
            // as aborted. If the second of three fails, the statuses are ok, fatal error, aborted,
            // and the text kept is the second's, the real cause.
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
        // Reading on to the sync leaves no results pending, so RunBatch can repeat the writes on
        // this connection.
        while (r && PQresultStatus(r) != PGRES_PIPELINE_SYNC) {
            PQclear(r);
            r = PQgetResult(conn);
        }
        if (!r) throw broken("sync result");
    }
    PQclear(r);
    if (PQstatus(conn) != CONNECTION_OK) throw broken("status");
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    if (!ok && error.empty()) error = "group rolled back";
    return ok;
}

}  // namespace quorlan::backend
