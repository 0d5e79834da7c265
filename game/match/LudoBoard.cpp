/*
 * Finds board squares by colour and by a pawn's progress. The walking rule lives in
 * rules::NextTarget; GetNextTarget only turns its answer, a kind and an element number, into the
 * matching Waypoint.
 */
#include "game/match/LudoBoard.h"

#include "game/match/Pawn.h"
#include "game/match/rules/Board.h"

namespace game {

Waypoint* LudoBoard::StartPoint(PawnColor color) const {
    switch (color) {
        case PawnColor::RED:
            return redStartPoint;
        case PawnColor::BLUE:
            return blueStartPoint;
        case PawnColor::YELLOW:
            return yellowStartPoint;
        case PawnColor::GREEN:
            return greenStartPoint;
    }
    // Reached only by a value outside the four colours; RED's square then stands in.
    return redStartPoint;
}

const std::vector<Waypoint*>& LudoBoard::HomeWaypoints(PawnColor color) const {
    switch (color) {
        case PawnColor::RED:
            return redHomeWaypoints;
        case PawnColor::BLUE:
            return blueHomeWaypoints;
        case PawnColor::YELLOW:
            return yellowHomeWaypoints;
        case PawnColor::GREEN:
            return greenHomeWaypoints;
    }
    return redHomeWaypoints;
}

Waypoint* LudoBoard::GetNextTarget(const Pawn& pawn) const {
    if (pawn.currentTarget == nullptr) return nullptr;
    const rules::NextSquare next =
        rules::NextTarget(pawn.color, pawn.travelledSteps, pawn.currentTarget->index);
    switch (next.kind) {
        case rules::NextSquare::Kind::Track:
            // The lists are filled from outside and may be shorter than the rules assume: element
            // 51 in a list of 50 gives null, which ends the walk.
            if (next.element < static_cast<int>(worldWaypoints.size())) {
                return worldWaypoints[next.element];
            }
            return nullptr;
        case rules::NextSquare::Kind::Home: {
            // The element number counts within the pawn's own home column, not along the track.
            const auto& column = HomeWaypoints(pawn.color);
            if (next.element < static_cast<int>(column.size())) return column[next.element];
            return nullptr;
        }
        case rules::NextSquare::Kind::Invalid:
            return nullptr;
    }
    return nullptr;
}

}  // namespace game
