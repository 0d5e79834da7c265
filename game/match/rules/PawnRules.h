#pragma once

// Move legality, safety, overlaps and captures over plain snapshots of the seats.
//
// The match components keep their state on their own objects; when a rule needs it they
// hand in a snapshot: the active seats in turn-order positions, each with its four pawns
// in the seat's pawn order. A seat's opponents ("enemy pawns") are the pawns of every other
// active seat, seat by seat in that same order, each seat's pawns in pawn order.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "game/match/rules/Board.h"
#include "game/match/rules/MatchTypes.h"

namespace game::rules {

inline constexpr int kPawnsPerSeat = 4;

struct PawnState {
    PawnColor color = PawnColor::RED;
    bool isLocked = true;    // in the yard
    int travelledSteps = 0;  // 0 in the yard, 1..57 out of it
    int worldPosition = 0;   // square number; -1 in the home column; start square in the yard
};

struct SeatState {
    std::array<PawnState, kPawnsPerSeat> pawns{};
    bool hasKilledSomeone = false;
};

struct PawnRef {
    int seat = 0;
    int pawn = 0;
    friend constexpr bool operator==(PawnRef, PawnRef) = default;
};

struct MatchView {
    GameMode mode = GameMode::Classic;
    std::vector<SeatState> seats;

    const PawnState& at(PawnRef r) const { return seats[r.seat].pawns[r.pawn]; }
};

// A pawn standing in its yard with the given colour.
PawnState YardPawn(PawnColor color);

// Whether one dice value lets the pawn move: a 6 always leaves the yard; otherwise the pawn
// must be out of the yard and reach at most step 57 (Master: at most step 51 until the
// seat has captured).
bool CanMove(const PawnState& pawn, int number, GameMode mode, bool hasKilledSomeone);
// Whether any value of the list lets the pawn move. In the yard only a 6 counts; a pawn
// home never moves; an empty list gives false.
bool CanMove(const PawnState& pawn, std::span<const int> numbers, GameMode mode,
             bool hasKilledSomeone);
// Out of the yard and exactly home after `steps`.
bool CanWin(const PawnState& pawn, int steps);
inline bool HasWon(const PawnState& pawn) {
    return pawn.travelledSteps > kHomeStep - 1;
}

// The seat's other pawns out of the yard on the same numbered track square, in pawn order.
std::vector<int> MyOverlapedPawns(const SeatState& seat, int pawn);
// No opposing pawn can capture the pawn where it stands: a safe square, a home square, or
// a square shared with another pawn of its own seat.
bool IsSafe(const SeatState& seat, int pawn);

std::vector<PawnRef> EnemyPawns(const MatchView& view, int seat);
// The pawns sharing the pawn's track square: opposing pawns in enemy order, then the
// seat's own (MyOverlapedPawns).
std::vector<PawnRef> OverlapedSomeone(const MatchView& view, int seat, int pawn);
// The pawn captured by a move that ended where `pawn` stands: the first opposing pawn in
// enemy order out of the yard, not safe, not home, on the same square.
std::optional<PawnRef> DidCutSomeone(const MatchView& view, int seat, int pawn);

// Pawns of the seat that can use at least one of the values, in pawn order.
std::vector<int> MovablePawns(const MatchView& view, int seat, std::span<const int> numbers);

// The rule that lets a seat leave its yard by itself: the values hold a 6, some pawn is in
// the yard and every pawn is either in the yard or home.
bool OnlyYardAndHome(const SeatState& seat, std::span<const int> numbers);

// A seat that can never move again: in Master, before its first capture, with no pawn in the
// yard and every pawn not home on its last track square. Only a capture of one of its
// pawns could change that, and that needs an opponent that can still move.
bool BlockedForever(const SeatState& seat, GameMode mode);
// True when every listed seat is blocked for ever: no move can happen any more.
bool NoMoveEverAgain(const MatchView& view, std::span<const int> seats);

// Removes the first occurrence of `value`; false when there is none.
bool RemoveFirst(std::vector<int>& values, int value);

// What an automatic move does.
struct MoveChoice {
    enum class Kind { None, Unlock, Move, PassTurn };
    Kind kind = Kind::None;
    int pawn = -1;
    int value = 0;
    friend constexpr bool operator==(MoveChoice, MoveChoice) = default;
};

// A human seat's automatic move: the first pawn in pawn order that can go. A yard pawn
// takes a 6; a pawn out of the yard takes the first value in list order that it can use.
// The chosen value is removed from `values`.
MoveChoice HumanAutoMove(const MatchView& view, int seat, std::vector<int>& values);

}  // namespace game::rules
