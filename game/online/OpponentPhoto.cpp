/*
 * Fills and clears the opponent slots shown before a match. Offline, Start schedules a delayed
 * set-up that turns the slot into the computer, a made-up opponent or a pass-and-play opponent;
 * online, PlaceRoomPlayer gives a room player to a free slot, whose routine then shows picture and
 * name. Both paths end by setting shown_ and calling showCoinsBox. An avatarId of -2 is the shared
 * mark of a free slot: free() tests it, LoadImage waits on it and ResetToWaiting restores it.
 * Slots copies what the labels and pictures hold at that moment for the match.
 */
#include "game/online/OpponentPhoto.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/World.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/account/Avatars.h"
#include "game/account/UserLoginController.h"
#include "game/match/PlayersManager.h"
#include "game/online/MultiplayerController.h"
#include "game/shell/AudioManager.h"
#include "game/shell/Localization.h"

namespace game {

const std::array<const char*, 58>& FakeOpponentNames() {
    static const std::array<const char*, 58> names = {
        "Aarav", "Amir",  "Anya",  "Bilal", "Carla",  "Chen",   "Dana",    "Diego", "Elif",  "Emma",
        "Farah", "Felix", "Gita",  "Hana",  "Hugo",   "Ines",   "Ivan",    "Jamal", "Jana",  "Kai",
        "Karim", "Lara",  "Leo",   "Lina",  "Luca",   "Maya",   "Mehdi",   "Mila",  "Nadia", "Noah",
        "Nora",  "Omar",  "Oscar", "Priya", "Rafael", "Rania",  "Reza",    "Rosa",  "Sami",  "Sara",
        "Selin", "Tariq", "Tomas", "Uma",   "Vera",   "Wei",    "Yara",    "Yusuf", "Zara",  "Zayn",
        "Adam",  "Bruno", "Chloe", "Dev",   "Eli",    "Fatima", "Gabriel", "Omar"};
    return names;
}

std::string PickFakeOpponentName(const std::vector<std::string>& taken,
                                 const std::function<int(int)>& draw) {
    // The list holds one name twice; a name counts once, so every free name is as likely.
    std::vector<std::string> free;
    for (const char* n : FakeOpponentNames()) {
        const std::string name(n);
        if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
        if (std::find(free.begin(), free.end(), name) != free.end()) continue;
        free.push_back(name);
    }
    // Three slots can never use up the list, but a name is better than none.
    if (free.empty()) free.emplace_back(FakeOpponentNames()[0]);
    const int count = static_cast<int>(free.size());
    // The clamp keeps a draw outside 0 to count - 1 from indexing past the list. With nothing
    // taken, count is 57, one less than the 58 entries.
    const int pick = std::clamp(draw(count), 0, count - 1);
    return free[static_cast<std::size_t>(pick)];
}

std::string AvatarSprite(int avatarIndex) {
    return AvatarSpriteName(avatarIndex);
}

// Counts through the avatars, skipping ownAvatar, until the running index reaches opponentIndex.
// With own avatar 1, opponents 0, 1 and 2 get avatars 0, 2 and 3. An ownAvatar outside the range
// skips nothing; an opponentIndex that is negative or too high ends at 0.
int PassAndPlayAvatar(int ownAvatar, int opponentIndex) {
    int index = -1;
    for (int a = 0; a < kAvatarCount; ++a) {
        if (a == ownAvatar) continue;
        if (++index == opponentIndex) return a;
    }
    return 0;
}

void OpponentPhoto::CheckVisibility() {
    // Slot 0 stands for the second player, hence the + 2: in a two-player match slot 0 stays (2 <
    // 2 fails) and slot 1 is hidden (2 < 3).
    if (PlayersManager::numberOfPlayers < opponentIndex + 2) gameObject().SetActive(false);
    if (AudioManager* audio = AudioManager::Instance()) audio->PlayConnectingSound();
}

void OpponentPhoto::Start() {
    if (!PlayersManager::isMultiplayer) {
        // Each slot draws its own delay. An online slot starts no timer and waits for SetUserID
        // instead.
        Invoke("StartOfflineGame", world().random().Range(0.5f, 1.0f),
               [this] { StartOfflineGame(); });
    }
}

void OpponentPhoto::StartOfflineGame() {
    // The posted call may run after this component is gone, so the token is tested before anything
    // reached through this.
    world().dispatcher().Post([this, token = std::weak_ptr<void>(LifeToken())] {
        if (!token.expired()) OfflineSetup();
    });
}

void OpponentPhoto::SetSearching(bool on) {
    if (searchingAnimation != nullptr) {
        searchingAnimation->SetEnabled(on);
        if (on) searchingAnimation->Play("search");
    }
}

void OpponentPhoto::OfflineSetup() {
    SetSearching(false);
    // The computer's picture and name are set first as the default; a computer match of another
    // type than FakeMultiplayer keeps them.
    if (profilePhoto != nullptr) {
        profilePhoto->sprite = computerPhoto;
        profilePhoto->preserveAspect = true;
    }
    if (nameLabel != nullptr) nameLabel->text = Tr("names.computer");
    if (AudioManager* audio = AudioManager::Instance()) audio->PlayConnectedSound();
    // Slot 0 becomes "2", slot 1 "3", the same ids that ResetToWaiting gives.
    userID = std::to_string(opponentIndex + 2);
    if (PlayersManager::vsComputer) {
        if (PlayersManager::gameType == GameType::FakeMultiplayer) {
            std::vector<std::string> taken;
            if (holder != nullptr) {
                for (const OpponentPhoto* other : holder->photos) {
                    // Only shown slots hold an opponent's name. This slot is left out because its
                    // own label was just set to the computer's name.
                    if (other != nullptr && other != this && other->shown() &&
                        other->nameLabel != nullptr) {
                        taken.push_back(other->nameLabel->text);
                    }
                }
            }
            const std::string name = PickFakeOpponentName(
                taken, [this](int count) { return world().random().Range(0, count); });
            if (nameLabel != nullptr) nameLabel->text = name;
            if (profilePhoto != nullptr) profilePhoto->sprite = AvatarSprite(0);
        }
    } else {
        // Pass and play: the other seats are people at this phone, each with a face of its
        // own that differs from the player's.
        const std::string* offline[] = {&PlayersManager::name_player2,
                                        &PlayersManager::name_player3,
                                        &PlayersManager::name_player4};
        // The bound protects the array of three names; a slot outside it keeps the computer's
        // picture and name.
        if (opponentIndex >= 0 && opponentIndex < 3) {
            if (nameLabel != nullptr) nameLabel->text = *offline[opponentIndex];
            if (profilePhoto != nullptr) {
                profilePhoto->sprite = AvatarSprite(
                    PassAndPlayAvatar(UserLoginController::Instance().avatarID, opponentIndex));
            }
        }
    }
    // Set before the callback, so code that it runs already sees this slot as shown.
    shown_ = true;
    if (showCoinsBox) showCoinsBox();
}

// Storing an avatarID other than -2 takes the slot at once, before the picture appears, so the
// next player placed goes to another slot. With -2 the routine keeps waiting until SetAvatarID
// supplies a value.
void OpponentPhoto::SetUserID(const std::string& id, int actorNum, int avatarID) {
    userID = id;
    actorNumer = actorNum;
    avatarId = avatarID;
    StartRoutine(LoadImage());
}

engine::Routine OpponentPhoto::LoadImage() {
    while (avatarId == -2) co_await engine::WaitSeconds{0.1f};
    world().dispatcher().Post([this, token = std::weak_ptr<void>(LifeToken())] {
        if (token.expired()) return;
        SetSearching(false);
        if (profilePhoto != nullptr) profilePhoto->sprite = AvatarSprite(avatarId);
        if (PlayersManager::isMultiplayer && nameLabel != nullptr) {
            nameLabel->text = MultiplayerController::Instance().GetProfileNameOfActor(actorNumer);
        }
        if (AudioManager* audio = AudioManager::Instance()) audio->PlayConnectedSound();
        shown_ = true;
        if (showCoinsBox) showCoinsBox();
    });
}

// Routines are stopped first: a LoadImage still waiting for an avatar would otherwise wake on the
// next opponent's avatarId and call showCoinsBox a second time for it.
void OpponentPhoto::ResetToWaiting() {
    StopAllRoutines();
    SetSearching(true);
    if (nameLabel != nullptr) nameLabel->text.clear();
    userID = std::to_string(opponentIndex + 2);
    actorNumer = -1;
    avatarId = -2;
    shown_ = false;
}

OpponentPhoto* MatchPhotosController::PlaceRoomPlayer(const std::string& userId, int actorNumber,
                                                      int avatarId) {
    if (userId == MultiplayerController::Instance().GetMyParticipantId()) return nullptr;
    // All slots are searched for the player before a free one is chosen, because the player may
    // sit behind an earlier free slot.
    for (OpponentPhoto* p : photos)
        if (p != nullptr && p->userID == userId) return nullptr;
    for (OpponentPhoto* p : photos) {
        if (p == nullptr || !p->gameObject().activeInHierarchy() || !p->free()) continue;
        p->SetUserID(userId, actorNumber, avatarId);
        return p;
    }
    return nullptr;
}

// Returns a reference to one kept structure that the next call overwrites.
WaitingRoomSlots& MatchPhotosController::Slots() {
    slots_.own.userID = MultiplayerController::Instance().GetMyParticipantId();
    slots_.own.name = uName != nullptr ? uName->text : std::string();
    slots_.own.picture = uPhoto != nullptr ? uPhoto->sprite : std::string();
    slots_.opponents.clear();
    for (OpponentPhoto* p : photos) {
        OpponentSlot slot;
        if (p != nullptr) {
            slot.userID = p->userID;
            slot.name = p->nameLabel != nullptr ? p->nameLabel->text : std::string();
            slot.picture = p->profilePhoto != nullptr ? p->profilePhoto->sprite : std::string();
            slot.shown = p->shown();
        }
        // A null photo still adds an empty entry, so indices here match those in photos.
        slots_.opponents.push_back(slot);
    }
    // Writes the fields directly instead of calling OpponentPhoto::SetUserID, so no routine starts
    // and the shown picture, name and count stay as they are. The function captures this and must
    // not be called once the controller is gone.
    slots_.SetUserID = [this](std::size_t index, const std::string& id, int actor, int avatar) {
        if (index < photos.size() && photos[index] != nullptr) {
            photos[index]->userID = id;
            photos[index]->actorNumer = actor;
            photos[index]->avatarId = avatar;
        }
    };
    return slots_;
}

}  // namespace game
