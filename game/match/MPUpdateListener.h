#pragma once

// What the online controller tells a running match: the nine operations of the match
// messages and leave reports. The match flow controller implements it; the controller
// holds at most one listener and clears it when the match ends.

#include <string>

namespace game {

class MPUpdateListener {
 public:
    virtual ~MPUpdateListener() = default;
    virtual void NextTurn() = 0;
    virtual void NumberReceived(const std::string& senderId, int number) = 0;
    virtual void RollReceived(const std::string& senderId) = 0;
    virtual void RedoReceived(const std::string& senderId) = 0;
    virtual void PawnNumberReceived(const std::string& senderId, int pawnNumber,
                                    int diceNumber) = 0;
    virtual void MessageReceived(const std::string& senderId, int messageIndex) = 0;
    virtual void MessageReceived(const std::string& senderId, const std::string& message) = 0;
    virtual void LeftRoomConfirmed(const std::string& participantId) = 0;
    virtual void PlayerLeftRoom(const std::string& participantId) = 0;
};

}  // namespace game
