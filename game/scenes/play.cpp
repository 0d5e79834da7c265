#include "game/scenes/play.h"
#include "game/shell/Localization.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <memory>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "game/account/UserProfile.h"
#include "game/match/BoardLayout.h"
#include "game/match/MatchLog.h"
#include "game/match/MatchScreen.h"
#include "game/match/PlayersManager.h"
#include "game/match/TempScript.h"
#include "game/scenes/profile.h"
#include "game/setup/WaitingRoom.h"
#include "game/shell/UiKit.h"

namespace game::scenes {

namespace {

std::unique_ptr<std::ofstream>& MatchLogFile() {
    static std::unique_ptr<std::ofstream> file;
    return file;
}

}  // namespace

void AddPlayOptions(CLI::App& cli, PlayOptions& options) {
    cli.add_option("--seats", options.seats, "Seats of the match (2 to 4)")
        ->check(CLI::Range(2, 4));
    cli.add_option("--mode", options.mode, "Rule variant: classic, master or quick")
        ->check(CLI::IsMember({"classic", "master", "quick"}, CLI::ignore_case));
    auto* vs = cli.add_flag("--vs-computer", options.vsComputer, "Play against computer seats");
    cli.add_flag("--pass-and-play", options.passAndPlay, "People take turns on this device")
        ->excludes(vs);
    cli.add_option("--prize", options.prize, "Prize of the match in coins")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--names", options.names, "Names of the seats for pass-and-play")
        ->expected(1, 4);
    cli.add_option("--match-log", options.matchLog,
                   "Write the match's record, one JSON object a line, to this file");
}

bool ApplyPlayOptions(const PlayOptions& options) {
    if (options.seats != 0)
        PlayersManager::numberOfPlayers = static_cast<std::uint8_t>(options.seats);
    if (auto mode = ParseGameMode(options.mode)) PlayersManager::gameMode = *mode;
    if (options.vsComputer) {
        PlayersManager::gameType = GameType::VSComputer;
        PlayersManager::isMultiplayer = false;
        PlayersManager::vsComputer = true;
        PlayersManager::name_player1 = Tr("names.you_upper");
    }
    if (options.passAndPlay) {
        PlayersManager::gameType = GameType::OfflineMultiplayer;
        PlayersManager::isMultiplayer = false;
        PlayersManager::vsComputer = false;
        PlayersManager::entryFee = 0;
    }
    if (options.prize >= 0) PlayersManager::prize = options.prize;
    std::string* names[] = {&PlayersManager::name_player1, &PlayersManager::name_player2,
                            &PlayersManager::name_player3, &PlayersManager::name_player4};
    for (std::size_t i = 0; i < options.names.size() && i < 4; ++i) *names[i] = options.names[i];
    if (!options.matchLog.empty()) {
        auto file = std::make_unique<std::ofstream>(options.matchLog, std::ios::trunc);
        if (!*file) {
            engine::log::Error("cannot write the match log {}", options.matchLog);
            return false;
        }
        MatchLogFile() = std::move(file);
        MatchLog::Attach(MatchLogFile().get());
    }
    return true;
}

void RegisterPlayScene() {
    engine::SceneRegistry::Instance().Register(kPlayScene, [](engine::World& world) {
        static const BoardLayout layout = BoardLayout::Default();
        const MatchScreen screen = MatchScreen::Build(world, layout, true);
        // The waiting room covers the board, reveals it and hands the seats over.
        BuildWaitingRoom(world, screen);
        // The player's own profile, opened by a tap on their seat.
        engine::GameObject& profileLayer = kit::Screen(world, "Profile");
        profileLayer.AddComponent<UserProfileOpener>().profile = &BuildProfilePanel(profileLayer);
    });
}

}  // namespace game::scenes
