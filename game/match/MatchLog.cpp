/*
 * Turns match events into single-line JSON objects on an attached stream and tallies them for
 * whoever reads the counters. All state is file-wide, so one match is recorded at a time. Start
 * zeroes the tallies and reopens the record, the event calls count and then write, and End closes
 * it until the next Start. Counting goes on with no stream attached.
 */
#include "game/match/MatchLog.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace game {

namespace {
std::ostream* gOut = nullptr;
bool gFlushEachLine = false;
MatchLog::Counters gCounters;

// Game seconds to the millisecond: enough to order and time the events, and short lines.
double Ms(double t) {
    // 12.34567 becomes 12345.67, rounds to 12346 and is written as 12.346.
    return std::round(t * 1000.0) / 1000.0;
}

void Write(const nlohmann::json& line) {
    // Once the match has ended, lines are dropped here, though the event methods still raise their
    // counters.
    if (gOut == nullptr || gCounters.ended) return;
    *gOut << line.dump() << '\n';
    if (gFlushEachLine) gOut->flush();
}
}  // namespace

void MatchLog::Attach(std::ostream* out, bool flushEachLine) {
    gOut = out;
    gFlushEachLine = flushEachLine;
}
bool MatchLog::enabled() {
    return gOut != nullptr;
}
MatchLog::Counters& MatchLog::counters() {
    return gCounters;
}

void MatchLog::Start(std::uint64_t seed, GameMode mode, int prize,
                     const std::vector<SeatInfo>& seats) {
    // Must come before the first Write: an `ended` left from the previous match would swallow the
    // start line.
    gCounters = {};
    if (gOut == nullptr) return;
    nlohmann::json list = nlohmann::json::array();
    for (const SeatInfo& s : seats) {
        list.push_back({{"seat", s.seat}, {"color", ToString(s.color)}, {"cpu", s.cpu}});
    }
    Write({{"ev", "start"},
           {"seed", seed},
           {"mode", ToString(mode)},
           {"prize", prize},
           {"seats", list}});
}

void MatchLog::Roll(double t, int seat, int value) {
    ++gCounters.rolls;
    // Testing the stream here as well as in Write saves building the JSON when logging is off.
    if (gOut) Write({{"ev", "roll"}, {"t", Ms(t)}, {"seat", seat}, {"value", value}});
}

void MatchLog::Unlock(double t, int seat, int pawn) {
    ++gCounters.moves;
    if (gOut) Write({{"ev", "unlock"}, {"t", Ms(t)}, {"seat", seat}, {"pawn", pawn}});
}

void MatchLog::Move(double t, int seat, int pawn, int value) {
    ++gCounters.moves;
    if (gOut) {
        Write({{"ev", "move"}, {"t", Ms(t)}, {"seat", seat}, {"pawn", pawn}, {"value", value}});
    }
}

void MatchLog::Capture(double t, int seat, int pawn, int victimSeat, int victimPawn) {
    ++gCounters.captures;
    if (gOut) {
        Write({{"ev", "capture"},
               {"t", Ms(t)},
               {"seat", seat},
               {"pawn", pawn},
               {"victimSeat", victimSeat},
               {"victimPawn", victimPawn}});
    }
}

void MatchLog::Pass(double t, int seat) {
    ++gCounters.passes;
    if (gOut) Write({{"ev", "pass"}, {"t", Ms(t)}, {"seat", seat}});
}

void MatchLog::Left(double t, int seat) {
    if (gOut) Write({{"ev", "left"}, {"t", Ms(t)}, {"seat", seat}});
}

void MatchLog::End(double t, const std::vector<int>& ranking, const std::vector<int>& shares,
                   bool draw) {
    if (gOut && !gCounters.ended) {
        nlohmann::json line = {
            {"ev", "end"}, {"t", Ms(t)}, {"ranking", ranking}, {"shares", shares}};
        // The key appears only for a draw, so readers must take its absence as false.
        if (draw) line["draw"] = true;
        Write(line);
        // Flushed even without `flushEachLine`, so a finished record does not linger in the
        // buffer.
        gOut->flush();
    }
    // Set after the write, since Write refuses lines once this is true; a second End therefore
    // adds no line.
    gCounters.ended = true;
    gCounters.draw = draw;
}

}  // namespace game
