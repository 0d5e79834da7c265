#pragma once

// The opponent slots of the waiting room and their holder. A slot waits with its searching
// animation until it knows its opponent, then shows the picture and name and counts the
// opponent on the waiting room. In matches that are not online, each slot takes or invents
// its opponent by itself after 0.5 to 1 s.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "game/match/TempScript.h"

namespace engine::ui {
class Animator;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class MatchPhotosController;

// The made-up first names of fake opponents (58; one occurs twice).
const std::array<const char*, 58>& FakeOpponentNames();

// A made-up name for a fake opponent that no name in `taken` repeats; `draw(count)` picks
// an index from 0 to count - 1 (the match's random source).
std::string PickFakeOpponentName(const std::vector<std::string>& taken,
                                 const std::function<int(int)>& draw);

// The built-in avatar picture of an index; index 0 for negative or unknown ones.
std::string AvatarSprite(int avatarIndex);
// The built-in avatar of pass-and-play opponent `opponentIndex` (0 to 2): the avatars in
// order, leaving out the player's own.
int PassAndPlayAvatar(int ownAvatar, int opponentIndex);
inline constexpr const char* kComputerSprite = "avatars/computer.png";

class OpponentPhoto : public engine::Component {
 public:
    int opponentIndex = 0;
    std::string userID;
    int actorNumer = -1;
    engine::ui::Image* profilePhoto = nullptr;
    engine::ui::Animator* searchingAnimation = nullptr;  // on the picture
    std::string computerPhoto = kComputerSprite;
    engine::ui::Text* nameLabel = nullptr;
    int avatarId = -2;
    // The holder of all slots: a made-up name is drawn among those the other slots do not
    // show, so one match never shows the same name twice.
    const MatchPhotosController* holder = nullptr;
    // Counts the opponent on the waiting room (its ShowCoinsBox).
    std::function<void()> showCoinsBox;

    // Hides the slot when the match has too few players for it; plays the connecting sound.
    void CheckVisibility();
    void StartOfflineGame();
    void SetAvatarID(int id) { avatarId = id; }
    void SetUserID(const std::string& id, int actorNum, int avatarID);
    // Back to waiting: searching animation on, no name, no opponent.
    void ResetToWaiting();

    bool free() const { return avatarId == -2; }
    bool shown() const { return shown_; }

 protected:
    void Awake() override { CheckVisibility(); }
    void Start() override;

 private:
    engine::Routine LoadImage();
    void OfflineSetup();
    void SetSearching(bool on);
    bool shown_ = false;
};

class MatchPhotosController : public engine::Component {
 public:
    std::vector<OpponentPhoto*> photos;
    // The player's own photo and name.
    engine::ui::Image* uPhoto = nullptr;
    engine::ui::Text* uName = nullptr;

    // Fills the first visible free slot with a room player, unless that player is the local
    // one or already sits in a slot. Returns the slot, or null.
    OpponentPhoto* PlaceRoomPlayer(const std::string& userId, int actorNumber, int avatarId);

    // What the match's seat set-up reads: the own photo and every slot, refreshed on each
    // call.
    WaitingRoomSlots& Slots();

 private:
    WaitingRoomSlots slots_;
};

}  // namespace game
