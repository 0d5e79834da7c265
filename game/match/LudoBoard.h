#pragma once

// The board of the match screen: 52 track squares, four home columns of six and the four
// start squares, each a Waypoint object placed on the board picture.

#include <array>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "game/match/rules/MatchTypes.h"

namespace game {

class Pawn;

class Waypoint : public engine::Component {
 public:
    engine::Color waypointColor = engine::Color::White();
    Waypoint* nextWaypoint = nullptr;  // authored link, not read by the match
    Waypoint* homeWaypoint = nullptr;  // authored link, not read by the match
    int index = 0;
    int worldPosition = 0;
    int sortOrder = 1;

    engine::Vec3 position() const { return transform().position(); }
};

class LudoBoard : public engine::Component {
 public:
    engine::GameObject* pawnsHolder = nullptr;
    std::vector<Waypoint*> worldWaypoints;  // 52, in travel order
    std::vector<Waypoint*> redHomeWaypoints;
    std::vector<Waypoint*> blueHomeWaypoints;
    std::vector<Waypoint*> yellowHomeWaypoints;
    std::vector<Waypoint*> greenHomeWaypoints;
    std::vector<Waypoint*> safePoints;  // authored, not read by the match
    Waypoint* redStartPoint = nullptr;
    Waypoint* blueStartPoint = nullptr;
    Waypoint* yellowStartPoint = nullptr;
    Waypoint* greenStartPoint = nullptr;

    // The square the pawn steps onto next; null when the pawn has nowhere to go (it is
    // home already, or its numbers do not fit the board), which ends its walk.
    Waypoint* GetNextTarget(const Pawn& pawn) const;
    Waypoint* StartPoint(PawnColor color) const;
    const std::vector<Waypoint*>& HomeWaypoints(PawnColor color) const;
};

}  // namespace game
