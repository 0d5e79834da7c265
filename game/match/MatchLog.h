#pragma once

// The record of a match, one JSON object a line: the start, every roll, every pawn leaving
// its yard, every move, every capture, every turn that ends, and the end with the ranking.
// Seats are turn-order positions; `t` is game seconds since the match screen loaded.
// Off unless a stream is attached. A record ends with its match's end: whatever a turn
// under way still does afterwards is not written.

#include <ostream>
#include <string>
#include <vector>

#include "game/match/rules/MatchTypes.h"

namespace game {

class MatchLog {
 public:
    struct SeatInfo {
        int seat;
        PawnColor color;
        bool cpu;
    };

    // Attach a stream (null: off). The stream must outlive the matches written to it. With
    // `flushEachLine` every line is handed on at once, for a reader following the match.
    static void Attach(std::ostream* out, bool flushEachLine = false);
    static bool enabled();

    static void Start(std::uint64_t seed, GameMode mode, int prize,
                      const std::vector<SeatInfo>& seats);
    static void Roll(double t, int seat, int value);
    static void Unlock(double t, int seat, int pawn);
    static void Move(double t, int seat, int pawn, int value);
    static void Capture(double t, int seat, int pawn, int victimSeat, int victimPawn);
    static void Pass(double t, int seat);
    // A seat whose player left the online match.
    static void Left(double t, int seat);
    // `draw`: no pawn could move any more and the seats still playing drew.
    static void End(double t, const std::vector<int>& ranking, const std::vector<int>& shares,
                    bool draw = false);

    // Counters of the match that runs now, for the simulator's summary.
    struct Counters {
        int rolls = 0;
        int moves = 0;  // moves and unlocks
        int captures = 0;
        int passes = 0;
        bool ended = false;
        bool draw = false;
    };
    static Counters& counters();
};

}  // namespace game
