#pragma once

// The match messages every phone of an online match sends, read from a match record.
//
// A record (game/match/MatchLog) tells what each seat did and when; online, the phone of the
// seat that did it sends it to the others as the match messages: `R` when its dice starts
// rolling (0.8 s before the value is drawn), `D` with the value, `PawnNumber` for every
// pawn that leaves its yard or moves, and `N` when its turn ends. A turn that passes over a
// seat that has finished or left is passed by every phone alone and sends nothing; such a
// seat rolled nothing in that turn. The creator of the room starts the joiners with
// `NumberOfPlayers` before the first turn. Load tools replay these messages through real
// room clients at the record's pace.

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "game/online/MatchMessages.h"

namespace sim {

struct ScriptedMessage {
    double t = 0;  // game seconds since the match screen loaded
    int seat = 0;  // turn-order position of the sending seat
    game::MessageCode code = game::MessageCode::N;
    game::Payload payload;
    friend bool operator==(const ScriptedMessage&, const ScriptedMessage&) = default;
};

// The messages of one match's record, in the order they are sent. Nothing (with `error`
// set) when a line is not a record line, a seat or pawn is outside the match, or the record
// has no start or no end.
std::optional<std::vector<ScriptedMessage>> MessagesOfRecord(std::istream& record,
                                                             std::string* error = nullptr);

}  // namespace sim
