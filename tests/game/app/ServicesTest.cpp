// The whole-run services as the app starts them: each one exists and is connected to the
// others before the first screen, and the match shows the player as themselves.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/http/HttpClient.h"
#include "game/account/AccessGallery.h"
#include "game/account/UserLoginController.h"
#include "game/account/VersionManager.h"
#include "game/app/Services.h"
#include "game/match/MatchServices.h"
#include "game/match/PlayersManager.h"
#include "game/shell/GameSettings.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

TEST(Services, StartConnectsTheIdentityTheVersionCheckAndThePhotoStore) {
    testing::ShellTestWorld w;
    const auto data =
        std::filesystem::temp_directory_path() / ("quorlan-services-" + std::to_string(::getpid()));
    w.platform->dataFolder = data;
    GameSettings& settings = GameSettings::Instance();
    const GameSettings before = settings;
    // Nothing answers on port 9, so no request reaches a server.
    settings.hostAddress = "https://127.0.0.1:9/games_db/";
    settings.versionAddress = "https://127.0.0.1:9/get_version.php?package=";
    settings.adsAddress = "https://127.0.0.1:9/ads/v1/";
    UserLoginController::ResetInstance();
    UserLoginController::Instance().avatarID = 5;
    UserLoginController::Instance().displayName = "Maya";

    app::StartServices(w.world());
    EXPECT_TRUE(engine::HttpClient::IsOpen());
    EXPECT_EQ(UserLoginController::Instance().HostAddress, settings.hostAddress);
    ASSERT_NE(VersionManager::Live(), nullptr);
    EXPECT_EQ(VersionManager::Live()->versionAddress, settings.versionAddress + "com.quorlan.ludo");
    w.tw().Frames(1);
    EXPECT_NE(AccessGallery::Instance, nullptr);

    const MatchServices& match = MatchServices::Instance();
    ASSERT_TRUE(match.LocalDisplayName && match.LocalAvatar);
    EXPECT_EQ(match.LocalDisplayName(), "Maya");
    EXPECT_EQ(match.LocalAvatar(), "avatars/avatar_05.png");
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    PlayersManager::name_player1 = "Ann";
    EXPECT_EQ(match.LocalDisplayName(), "Ann");

    // Later screens find the same services: they survive a change of screen.
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    EXPECT_NE(VersionManager::Live(), nullptr);
    EXPECT_NE(AccessGallery::Instance, nullptr);

    app::StopServices(w.world());
    EXPECT_FALSE(engine::HttpClient::IsOpen());
    settings = before;
    UserLoginController::ResetInstance();
    std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace game
