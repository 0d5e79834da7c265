#pragma once

// Everything the match calls outside itself, behind one replaceable set of hooks: the
// online controller, sounds, advertisements, screen changes, the identity and the profile
// panels. The match screen works with the defaults alone (offline, silent, no ads), and
// each subsystem plugs its real operations in when it exists.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/match/MPUpdateListener.h"

namespace game {

// A member of the online room, as the match needs it.
struct RoomMember {
    std::string userId;
    int actorNumber = 0;
    int avatarID = 0;
    int tokenType = 0;  // the member's pawn set; 0 for the default set
};

// The part of the online controller that a match uses. The offline stand-in is the local
// player "1" with nothing to send.
class MatchNetwork {
 public:
    virtual ~MatchNetwork() = default;
    virtual std::string GetMyParticipantId() const { return "1"; }
    virtual void SendRoll() {}
    virtual void SendDiceNumber(int /*number*/) {}
    virtual void SendRedo() {}
    virtual void SendPawnNumber(int /*pawnNumber*/, int /*diceNumber*/) {}
    virtual void SendNextTurn() {}
    virtual void LeaveGame() {}
    virtual void ConnectToRoomService() {}
    virtual void HideMPStatus() {}
    virtual std::vector<RoomMember> CurrentRoomMembers() const { return {}; }
    virtual std::string GetProfileName(const std::string& userId) const { return userId; }
    // The picture of a member, as a sprite name; empty when unknown.
    virtual std::string GetAvatar(const std::string& /*userId*/) const { return {}; }
    virtual void SetUpdateListener(MPUpdateListener* listener) { listener_ = listener; }
    MPUpdateListener* updateListener() const { return listener_; }

    static MatchNetwork& Instance();
    // Replaces the controller (null: back to the offline stand-in). Not owned.
    static void SetInstance(MatchNetwork* network);

 private:
    MPUpdateListener* listener_ = nullptr;
};

// Sounds by role, advertisements, screens, identity and panels. Every hook may be empty.
struct MatchServices {
    // Sounds (the sound manager).
    std::function<void()> PlayJumpSound, PlaySafeSound, PlayCutSound;
    std::function<void()> PlayRollSound, StopRollSound, PlayTimerSound, StopTimerSound;
    std::function<void()> StopConnectingSound, Viberate;
    // Sets the exposed "volume" parameter (decibels) of a mixer channel by name.
    std::function<void(const std::string& mixer, float decibels)> SetMixerVolume;
    // Advertisements: the interstitial before the results screen.
    std::function<void(bool showPanel)> RequestInterstitial;
    // Screens.
    std::function<void(const std::string& sceneName, bool showAd)> LoadScene;
    std::function<std::string()> CurrentSceneName;
    std::function<void()> Quit;
    // Statistics: the local player played a match, online or not, and won it or not (a drawn
    // match is played, not won). Called once when the results are shown.
    std::function<void(bool online, bool won)> RecordMatchPlayed;
    // Statistics: the local player captured a pawn, online or not.
    std::function<void(bool online)> RecordCapture;
    // Identity of the local player: display name and avatar sprite; empty hooks leave the
    // panel as it is.
    std::function<std::string()> LocalDisplayName;
    std::function<std::string()> LocalAvatar;
    // Profile panels; absent panels simply do nothing.
    std::function<void()> ShowUserProfile;
    std::function<void(const std::string& userId)> ShowOpponentProfile;
    std::function<void(const std::string& name)> ShowFakeProfile;

    static MatchServices& Instance();
};

// Calls a hook when it is set.
template <typename F, typename... Args>
void CallHook(const F& hook, Args&&... args) {
    if (hook) hook(std::forward<Args>(args)...);
}

}  // namespace game
