/*
 * Picks the computer seat's next action from a read-only view of the match and a list of unused
 * dice values that it shortens as it goes. The seat's pawns are sorted into yard, play and home
 * once, then a loop takes sixes before other values. For a value to be spent on a pawn in play,
 * ChooseMover asks the look-ahead predicates for a candidate and checks it against the real move
 * rules. The seat index must be valid, since nothing here checks it.
 */
#include "game/match/rules/ComputerAI.h"

#include <algorithm>

namespace game::rules {

std::vector<int> PawnsInPlay(const SeatState& seat) {
    std::vector<int> result;
    for (int k = 0; k < kPawnsPerSeat; ++k) {
        const PawnState& p = seat.pawns[k];
        if (!p.isLocked && p.travelledSteps <= kHomeStep - 1) result.push_back(k);
    }
    return result;
}

std::vector<int> PawnsHome(const SeatState& seat) {
    std::vector<int> result;
    for (int k = 0; k < kPawnsPerSeat; ++k) {
        // No lock test is needed: a yard pawn has 0 travelled steps, so it is not counted both
        // here and in PawnsInYard when the two sizes are added.
        if (seat.pawns[k].travelledSteps >= kHomeStep) result.push_back(k);
    }
    return result;
}

std::vector<int> PawnsInYard(const SeatState& seat) {
    std::vector<int> result;
    for (int k = 0; k < kPawnsPerSeat; ++k) {
        if (seat.pawns[k].isLocked) result.push_back(k);
    }
    return result;
}

std::optional<int> CanCutSomeone(const MatchView& view, int seat, int number) {
    const std::vector<PawnRef> enemies = EnemyPawns(view, seat);
    for (int k : PawnsInPlay(view.seats[seat])) {
        const int target = view.seats[seat].pawns[k].worldPosition + number;
        for (PawnRef e : enemies) {
            const PawnState& other = view.at(e);
            // Safety is judged within the enemy's own seat, because two pawns of that seat on one
            // square protect each other.
            if (other.isLocked || IsSafe(view.seats[e.seat], e.pawn)) continue;
            if (other.travelledSteps <= kHomeStep - 1 && target == other.worldPosition) return k;
        }
    }
    return std::nullopt;
}

std::optional<int> CanWinWith(const MatchView& view, int seat, int number) {
    for (int k : PawnsInPlay(view.seats[seat])) {
        if (view.seats[seat].pawns[k].travelledSteps + number == kHomeStep) return k;
    }
    return std::nullopt;
}

std::optional<int> CanBecomeSafe(const MatchView& view, int seat, int number) {
    for (int k : PawnsInPlay(view.seats[seat])) {
        const PawnState& p = view.seats[seat].pawns[k];
        if (IsSafeSquare(p.worldPosition + number) || p.travelledSteps + number > kHomeStep - 1) {
            return k;
        }
    }
    return std::nullopt;
}

namespace {

bool Movable(const MatchView& view, int seat, int pawn, int number) {
    const SeatState& s = view.seats[seat];
    return CanMove(s.pawns[pawn], number, view.mode, s.hasKilledSomeone);
}

// Candidate from the predicates in priority order; the first predicate that names a pawn
// decides, whether or not that pawn can move.
std::optional<int> Candidate(const MatchView& view, int seat, int number) {
    if (auto p = CanCutSomeone(view, seat, number)) return p;
    if (auto p = CanWinWith(view, seat, number)) return p;
    return CanBecomeSafe(view, seat, number);
}

std::optional<int> ChooseMover(const MatchView& view, int seat, int number) {
    // A candidate may be illegal. In Master before a capture, CanWinWith names a pawn at step 51
    // for a 6 (51 + 6 = 57), but Movable refuses it, so the scan below looks for another pawn.
    if (auto c = Candidate(view, seat, number); c && Movable(view, seat, *c, number)) return c;
    for (int k : PawnsInPlay(view.seats[seat])) {
        if (Movable(view, seat, k, number)) return k;
    }
    return std::nullopt;
}

}  // namespace

MoveChoice ComputerAI(const MatchView& view, int seat, std::vector<int>& values) {
    using Kind = MoveChoice::Kind;
    const SeatState& s = view.seats[seat];
    const std::vector<int> inPlay = PawnsInPlay(s);
    const std::vector<int> inYard = PawnsInYard(s);
    const int home = static_cast<int>(PawnsHome(s).size());

    // Each pass uses one value or drops one that no pawn can use; the loop stands for the
    // choice calling itself again with the values that remain.
    while (true) {
        // The test also takes the 6 out of the list, so every return in this branch has already
        // used it up. With values 5 and 6, the 6 is handled first although it comes second.
        if (RemoveFirst(values, 6)) {
            const int yardAndHome = static_cast<int>(inYard.size()) + home;
            // A sum of 3 or 4 means at most one pawn is in play. Two in the yard and one home give
            // 3 and unlock at once; two in the yard and none home give 2, so a move is tried
            // first.
            if (!inYard.empty() && (yardAndHome == 3 || yardAndHome == 4)) {
                return {Kind::Unlock, inYard.front(), 6};
            }
            if (!inPlay.empty()) {
                if (auto k = ChooseMover(view, seat, 6)) return {Kind::Move, *k, 6};
                if (!inYard.empty()) return {Kind::Unlock, inYard.front(), 6};
                if (!values.empty()) continue;
                return {};
            }
            if (!inYard.empty()) return {Kind::Unlock, inYard.front(), 6};
            if (!values.empty()) continue;
            return {Kind::PassTurn, -1, 0};
        }

        if (inPlay.empty()) return {};
        if (values.empty()) return {Kind::PassTurn, -1, 0};
        const int n = values.front();
        values.erase(values.begin());
        if (auto k = ChooseMover(view, seat, n)) return {Kind::Move, *k, n};
        // Each repeat has removed one value, which is what ends the loop; the pawn lists stay
        // valid because the view does not change.
        if (!values.empty()) continue;
        return {Kind::PassTurn, -1, 0};
    }
}

}  // namespace game::rules
