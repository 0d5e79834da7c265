/*
 * Answers which pawns may move, which are protected and which are captured, reading seat snapshots
 * without changing them. Move checks for pawns out of the yard end in PassesMode, which holds the
 * limits of each game mode. Captures rest on a chain: DidCutSomeone asks IsSafe, which asks
 * MyOverlapedPawns. RemoveFirst and HumanAutoMove do change something, namely the caller's list of
 * dice values. Seat and pawn indices are used unchecked, so callers must pass valid ones.
 */
#include "game/match/rules/PawnRules.h"

#include <algorithm>

namespace game::rules {

PawnState YardPawn(PawnColor color) {
    // The values follow the field order of PawnState, so reordering its fields would change what
    // they mean here.
    return PawnState{color, true, 0, StartSquare(color)};
}

namespace {

bool PassesMode(int travelledSteps, int number, GameMode mode, bool hasKilledSomeone) {
    switch (mode) {
        case GameMode::Classic:
        case GameMode::Quick:
            return travelledSteps + number <= kHomeStep;
        case GameMode::Master:
            // At step 48 a 3 reaches 51 and is allowed, while a 4 reaches 52 and needs an earlier
            // capture by the seat.
            return travelledSteps + number <= kLastTrackStep ||
                   (hasKilledSomeone && travelledSteps + number <= kHomeStep);
    }
    return false;
}

}  // namespace

bool CanMove(const PawnState& pawn, int number, GameMode mode, bool hasKilledSomeone) {
    if (number == 6 && pawn.isLocked) return true;
    if (pawn.isLocked) return false;
    return PassesMode(pawn.travelledSteps, number, mode, hasKilledSomeone);
}

bool CanMove(const PawnState& pawn, std::span<const int> numbers, GameMode mode,
             bool hasKilledSomeone) {
    if (pawn.isLocked) return std::find(numbers.begin(), numbers.end(), 6) != numbers.end();
    if (pawn.travelledSteps > kHomeStep - 1) return false;
    return std::any_of(numbers.begin(), numbers.end(), [&](int n) {
        return PassesMode(pawn.travelledSteps, n, mode, hasKilledSomeone);
    });
}

bool CanWin(const PawnState& pawn, int steps) {
    return !pawn.isLocked && pawn.travelledSteps + steps == kHomeStep;
}

std::vector<int> MyOverlapedPawns(const SeatState& seat, int pawn) {
    std::vector<int> result;
    const PawnState& me = seat.pawns[pawn];
    for (int k = 0; k < kPawnsPerSeat; ++k) {
        const PawnState& other = seat.pawns[k];
        // A yard pawn already carries its start square as its world position. Without the lock
        // test, a BLUE pawn in the yard would count as stacked with one standing on 13.
        if (k == pawn || other.isLocked) continue;
        // All home-column squares share the number -1, so equal numbers there do not mean the same
        // square.
        if (other.worldPosition != kHomeWorldPosition && other.worldPosition == me.worldPosition) {
            result.push_back(k);
        }
    }
    return result;
}

bool IsSafe(const SeatState& seat, int pawn) {
    const int wp = seat.pawns[pawn].worldPosition;
    return IsSafeSquare(wp) || wp < 0 || !MyOverlapedPawns(seat, pawn).empty();
}

std::vector<PawnRef> EnemyPawns(const MatchView& view, int seat) {
    std::vector<PawnRef> result;
    for (int s = 0; s < static_cast<int>(view.seats.size()); ++s) {
        if (s == seat) continue;
        for (int k = 0; k < kPawnsPerSeat; ++k) result.push_back({s, k});
    }
    return result;
}

std::vector<PawnRef> OverlapedSomeone(const MatchView& view, int seat, int pawn) {
    std::vector<PawnRef> result;
    const int wp = view.seats[seat].pawns[pawn].worldPosition;
    for (PawnRef e : EnemyPawns(view, seat)) {
        const PawnState& other = view.at(e);
        if (!other.isLocked && other.worldPosition != kHomeWorldPosition &&
            other.worldPosition == wp) {
            result.push_back(e);
        }
    }
    for (int k : MyOverlapedPawns(view.seats[seat], pawn)) result.push_back({seat, k});
    return result;
}

// Expects a view taken after the move, since it compares the pawn's present square with those of
// its enemies. At most one pawn is reported, even if pawns of two enemy seats stand there.
std::optional<PawnRef> DidCutSomeone(const MatchView& view, int seat, int pawn) {
    const int wp = view.seats[seat].pawns[pawn].worldPosition;
    for (PawnRef e : EnemyPawns(view, seat)) {
        const PawnState& other = view.at(e);
        // The check uses the enemy's own seat, so two of its pawns sharing a square cannot be
        // captured.
        if (other.isLocked || IsSafe(view.seats[e.seat], e.pawn)) continue;
        if (other.travelledSteps <= kHomeStep - 1 && other.worldPosition == wp) return e;
    }
    return std::nullopt;
}

std::vector<int> MovablePawns(const MatchView& view, int seat, std::span<const int> numbers) {
    std::vector<int> result;
    const SeatState& s = view.seats[seat];
    for (int k = 0; k < kPawnsPerSeat; ++k) {
        if (CanMove(s.pawns[k], numbers, view.mode, s.hasKilledSomeone)) result.push_back(k);
    }
    return result;
}

bool OnlyYardAndHome(const SeatState& seat, std::span<const int> numbers) {
    if (std::find(numbers.begin(), numbers.end(), 6) == numbers.end()) return false;
    int inYard = 0;
    int home = 0;
    for (const PawnState& p : seat.pawns) {
        if (p.isLocked) ++inYard;
        if (p.travelledSteps >= kHomeStep) ++home;
    }
    // Three in the yard and one home pass; four home fail because nobody is left to bring out. A
    // yard pawn has 0 steps, so it is not counted twice.
    return inYard > 0 && inYard + home == kPawnsPerSeat;
}

bool BlockedForever(const SeatState& seat, GameMode mode) {
    if (mode != GameMode::Master || seat.hasKilledSomeone) return false;
    for (const PawnState& p : seat.pawns) {
        if (p.isLocked) return false;
        // A pawn at step 50 can still use a 1 to reach 51, so the seat is not blocked yet; from 51
        // every dice value goes past the limit.
        if (p.travelledSteps < kHomeStep && p.travelledSteps != kLastTrackStep) return false;
    }
    return true;
}

bool NoMoveEverAgain(const MatchView& view, std::span<const int> seats) {
    // std::all_of is true for an empty range, so without this test an empty list would be reported
    // as a finished match.
    if (seats.empty()) return false;
    return std::all_of(seats.begin(), seats.end(),
                       [&](int s) { return BlockedForever(view.seats[s], view.mode); });
}

bool RemoveFirst(std::vector<int>& values, int value) {
    auto it = std::find(values.begin(), values.end(), value);
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

MoveChoice HumanAutoMove(const MatchView& view, int seat, std::vector<int>& values) {
    const SeatState& s = view.seats[seat];
    for (int k = 0; k < kPawnsPerSeat; ++k) {
        const PawnState& p = s.pawns[k];
        if (p.isLocked) {
            // Testing for a 6 and taking it are one step, so a failed test leaves the list
            // unchanged. Pawn order decides: a yard pawn at position 0 gets the 6 before a pawn in
            // play at position 1.
            if (RemoveFirst(values, 6)) return {MoveChoice::Kind::Unlock, k, 6};
            continue;
        }
        if (!CanMove(p, values, view.mode, s.hasKilledSomeone)) continue;
        for (int v : values) {
            if (CanMove(p, v, view.mode, s.hasKilledSomeone)) {
                // Erasing invalidates the iterators of the surrounding loop, so the return must
                // follow directly. The loop variable is a copy and still holds the value
                // afterwards.
                RemoveFirst(values, v);
                return {MoveChoice::Kind::Move, k, v};
            }
        }
    }
    return {};
}

}  // namespace game::rules
