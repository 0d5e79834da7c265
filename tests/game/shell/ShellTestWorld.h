#pragma once

// A headless world for the app's screens: a recording platform, an in-memory preference
// store, the match configuration and menu flags at their initial values, the world made
// current (screen changes go through it) and the three screens registered.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/World.h"
#include "engine/platform/RecordingPlatform.h"
#include "engine/prefs/Prefs.h"
#include "engine/testing/TestWorld.h"
#include "game/match/PlayersManager.h"
#include "game/online/MultiplayerController.h"
#include "game/scenes/home.h"
#include "game/scenes/play.h"
#include "game/scenes/startup.h"
#include "game/setup/BidAmount.h"
#include "game/setup/MainMenu.h"
#include "game/shell/SetLanguage.h"

namespace game::testing {

class ShellTestWorld {
 public:
    explicit ShellTestWorld(std::uint64_t seed = 7) : installed_(platform), tw_(seed) {
        engine::Prefs::Open("");
        SetLanguage::Choose(language);
        PlayersManager::ResetConfiguration();
        MainMenu::ClearModeFlags();
        BidAmount::ClassicMode = BidAmount::MasterMode = BidAmount::QuickMode = false;
        MultiplayerController::SetInstance(nullptr);
        engine::World::SetCurrent(&tw_.world());
        scenes::RegisterStartupScene();
        scenes::RegisterHomeScene();
        scenes::RegisterPlayScene();
    }
    ~ShellTestWorld() {
        MultiplayerController::SetInstance(nullptr);
        engine::World::SetCurrent(nullptr);
    }

    // The language every new world starts in, as if the player had chosen it.
    static inline std::string language = "en";
    // The screen pictures are drawn in the language QUORLAN_SCREENSHOT_LANGUAGE names
    // (English when unset).
    static void UseScreenshotLanguage() {
        const char* chosen = std::getenv("QUORLAN_SCREENSHOT_LANGUAGE");
        language = chosen != nullptr && *chosen != '\0' ? chosen : "en";
    }

    engine::testing::TestWorld& tw() { return tw_; }
    engine::World& world() { return tw_.world(); }
    engine::Prefs& prefs() { return engine::Prefs::Instance(); }

    std::shared_ptr<engine::RecordingPlatform> platform =
        std::make_shared<engine::RecordingPlatform>();

 private:
    engine::ScopedPlatform installed_;
    engine::testing::TestWorld tw_;
};

// A room-service controller whose connection state the test sets.
class FakeRoomService : public MultiplayerController {
 public:
    bool connected = false;
    bool ready = false;
    std::vector<RoomMember> members;  // the current room's players
    bool IsConnected() const override { return connected; }
    bool IsReady() const override { return ready; }
    std::string notReadyKey;  // why it is not ready, when it knows
    std::string NotReadyTextKey() const override { return notReadyKey; }
    std::vector<RoomMember> CurrentRoomMembers() const override { return members; }
    // When set, creating a private room succeeds at once with this code.
    std::string createdCode;
    void StartPrivateMultiplayerGame(RoomCallback onRoomCreated) override {
        if (!Prelude(std::move(onRoomCreated)) || createdCode.empty()) return;
        roomName = createdCode;
        Report(true, createdCode);
    }
    std::string GetProfileNameOfActor(int actorNumber) const override {
        return "Player #" + std::to_string(actorNumber);
    }
};

}  // namespace game::testing
