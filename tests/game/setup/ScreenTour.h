#pragma once

// One walk through the game's main screens, the same every run (fixed seeds, virtual clock):
// home, the stake panel, the waiting room, the match and the results. `shoot` is called with
// each screen's name when it stands ready to be drawn. The screen pictures at every window
// size and the golden-picture test both take their frames from this walk.

#include <functional>
#include <string>

#include "game/match/MatchServices.h"
#include "game/match/PlayersManager.h"
#include "game/setup/BidAmount.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game::testing {

// The window sizes every screen is checked at: three phones and a landscape window.
struct WindowSize {
    const char* name;
    int width;
    int height;
};
inline constexpr WindowSize kWindowSizes[] = {
    {"450x800", 450, 800},
    {"720x1280", 720, 1280},
    {"1080x1920", 1080, 1920},
    {"1280x720-landscape", 1280, 720},
};

// A four-seat match against made-up online opponents, as the screen pictures show it.
inline void ConfigureFakeFourSeatMatch() {
    PlayersManager::gameType = GameType::FakeMultiplayer;
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = 4;
}

inline void TourScreens(const std::function<void(ShellTestWorld&, const std::string&)>& shoot) {
    {
        ShellTestWorld w(3);
        w.tw().LoadScene("home");
        w.tw().Seconds(1);
        shoot(w, "home");
        ASSERT_TRUE(w.tw().Tap("Home/Modes/VsComputer"));
        w.tw().Seconds(0.8f);
        w.tw().Tap("Home/StakePanel/ModeRight");
        w.tw().Frames(2);
        shoot(w, "stake-panel");
    }
    {
        ShellTestWorld w(3);
        ConfigureFakeFourSeatMatch();
        w.tw().LoadScene("play");
        w.tw().Seconds(0.75f);
        shoot(w, "waiting-room");
        w.tw().Seconds(7);
        shoot(w, "match");
        ASSERT_TRUE(w.tw().RunUntil([&] { return w.tw().Find("Play/GameOver") != nullptr; }, 7200));
        w.tw().Seconds(1);
        shoot(w, "results");
    }
}

}  // namespace game::testing
