/*
 * Queues writes to named, prepared SQL statements and runs them in shared transactions on one
 * connection. A write is looked up by name on the caller's thread and queued with its values; the
 * lanes later pass whole groups to RunGroup. RunGroup records the result in each entry, as rows or
 * failure, so one group can hold both successes and failures.
 */
#include "services/backend/SqliteGroupCommit.h"

#include <spdlog/spdlog.h>

namespace quorlan::backend {

SqliteGroupCommitter::SqliteGroupCommitter(sqlite3* db,
                                           const std::vector<StatementText>& statements,
                                           size_t maxBatch)
    : db_(db) {
    for (const auto& s : statements) {
        names_.push_back(s.name);
        statements_.push_back(std::make_unique<Statement>(db_, s.sql));
    }
    // IMMEDIATE takes the write lock at the start, so a busy database shows up before any write of
    // the group has run.
    begin_ = std::make_unique<Statement>(db_, "BEGIN IMMEDIATE");
    commit_ = std::make_unique<Statement>(db_, "COMMIT");
    rollback_ = std::make_unique<Statement>(db_, "ROLLBACK");
    // Built last, since its callback runs RunGroup, which needs the statements prepared above.
    lanes_ = std::make_unique<Lanes>(
        1, maxBatch,
        [this](size_t, std::vector<Lanes::Pending>& group) { return RunGroup(group); });
}

SqliteGroupCommitter::~SqliteGroupCommitter() {
    lanes_->Stop();
    auto counts = lanes_->Totals();
    spdlog::info(
        "group commit: {} writes in {} commits; per write, wait for its group p50 {:.2f} ms p99 "
        "{:.2f} ms, its group's commit p50 {:.2f} ms p99 {:.2f} ms",
        counts.writes, counts.commits, counts.waiting.QuantileMs(0.5),
        counts.waiting.QuantileMs(0.99), counts.committing.QuantileMs(0.5),
        counts.committing.QuantileMs(0.99));
}

// An unknown name throws on the calling thread before anything is queued, so WriteThen does not
// call done for it.
Statement* SqliteGroupCommitter::Find(const std::string& statement) const {
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == statement) return statements_[i].get();
    }
    throw StoreError("unknown statement " + statement);
}

std::int64_t SqliteGroupCommitter::Write(const std::string& statement, std::vector<Value> values) {
    return lanes_->Submit(QueuedWrite{Find(statement), std::move(values)}, 0);
}

void SqliteGroupCommitter::WriteThen(const std::string& statement, std::vector<Value> values,
                                     WriteSettled done) {
    lanes_->SubmitThen(QueuedWrite{Find(statement), std::move(values)}, 0, std::move(done));
}

GroupCommitCounts SqliteGroupCommitter::Totals() const {
    return lanes_->Totals();
}

size_t SqliteGroupCommitter::Queued() const {
    return lanes_->Queued();
}

SqliteGroupCommitter::Lanes::GroupOutcome SqliteGroupCommitter::RunGroup(
    std::vector<Lanes::Pending>& group) {
    // A transaction left open by a group that ended in an unexpected failure is taken back
    // first; none of its writes was answered as written.
    if (!sqlite3_get_autocommit(db_)) rollback_->Reset().Step();
    // Each further pass follows a newly failed write, so the loop ends. With A, B and C, where C
    // ends the transaction, the second pass runs A and B again, skips C and commits.
    for (;;) {
        begin_->Reset().Step();
        bool transactionLost = false;
        for (auto& p : group) {
            if (p.failure) continue;
            try {
                p.write.statement->Reset().BindAll(p.write.values).Step();
                // Read before the next statement replaces the connection's count; a rerun
                // overwrites the value from the lost pass.
                p.rows = sqlite3_changes64(db_);
            } catch (const StoreError&) {
                // The failed statement's own changes are gone; the transaction normally
                // stays open with the others' changes in it.
                p.failure = std::current_exception();
                if (sqlite3_get_autocommit(db_)) {
                    transactionLost = true;
                    break;
                }
            }
        }
        // SQLite rolled the whole transaction back: the writes that had not failed run again.
        if (transactionLost) continue;
        try {
            commit_->Reset().Step();
        } catch (const StoreError&) {
            auto failure = std::current_exception();
            // The result is ignored here, so a failing rollback cannot throw and hide the commit's
            // error.
            if (!sqlite3_get_autocommit(db_))
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            for (auto& p : group) {
                // A write that failed by itself keeps its own error.
                if (!p.failure) p.failure = failure;
            }
            return {};
        }
        return {1, false};
    }
}

}  // namespace quorlan::backend
