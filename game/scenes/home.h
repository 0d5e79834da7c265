#pragma once

// The home screen "home": balances, the five mode buttons, the stake panel with its mode
// carousel, tips and offline inputs, and the exit, rate-us, settings, more-games and
// free-coins panels.
//
// Objects: Home (MainMenu) with Background, Effects, TopBar, Modes/{TwoPlayers, FourPlayers,
// PrivateGame, VsComputer, Offline}, BottomBar/{FreeCoins, RateUs, MoreGames, Share, Exit},
// Settings, StakePanel (BidAmount) and the panels ExitPanel, RateUsPanel, SettingsPanel,
// MoreGamesPanel, FreeCoinsPenal, UpdateUI, BlackScreen.

namespace game::scenes {

inline constexpr const char* kHomeScene = "home";

void RegisterHomeScene();

}  // namespace game::scenes
