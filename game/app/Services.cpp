#include "game/app/Services.h"

#include <chrono>

#include "engine/core/World.h"
#include "engine/http/HttpClient.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "game/account/AccessGallery.h"
#include "game/account/Analytics.h"
#include "game/account/UserLoginController.h"
#include "game/account/VersionManager.h"
#include "game/ads/AdManager.h"
#include "game/ads/AdViews.h"
#include "game/ads/HouseAdService.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/match/MatchServices.h"
#include "game/match/PlayersManager.h"
#include "game/online/MultiplayerController.h"
#include "game/online/RoomServiceController.h"
#include "game/online/ShareUtility.h"
#include "game/shell/GameSettings.h"

namespace game::app {

namespace {

void StartWebClient(engine::World& world, const GameSettings& settings) {
    engine::HttpSettings http;
    http.caBundlePath = settings.caBundle;
    // A request that never ends would leave its screen waiting for ever; past the limit
    // it fails like a lost connection.
    http.timeout = std::chrono::milliseconds(settings.requestTimeoutSeconds * 1000);
    engine::HttpClient::Open(world.dispatcher(), http);
}

void StartIdentity(const GameSettings& settings) {
    UserLoginController& identity = UserLoginController::Instance();
    identity.HostAddress = settings.hostAddress;
    identity.SetSecretsFile(engine::Platform::Instance().DataFolder() / "account-secrets.json");
    identity.connectToRoomService = [] {
        MultiplayerController& online = MultiplayerController::Instance();
        if (!online.IsConnected()) online.ConnectToRoomService();
    };
    identity.roomServiceReady = [] { return MultiplayerController::Instance().IsReady(); };
    CoinsAndGemsBank::SetSender(&identity);
    // A player registered on an earlier run: this run's statistics bring the game record
    // for writes, a fresh room ticket and any balance the server holds above ours.
    if (identity.isAuthenticated()) identity.ReadStatsFromServer();

    // The match shows the local player as themselves; in pass-and-play the first seat
    // keeps the name typed for it.
    MatchServices& match = MatchServices::Instance();
    match.LocalDisplayName = [] {
        if (PlayersManager::gameType == GameType::OfflineMultiplayer)
            return PlayersManager::name_player1;
        return UserLoginController::Instance().ShownName();
    };
    // The own seat wears the player's photo when there is one, else their avatar.
    match.LocalAvatar = [] { return AccessGallery::PlayerPicture(); };
    // Statistics: every match the player sees to its results counts as played; a won one
    // (never a draw) also as won.
    match.RecordMatchPlayed = [](bool online, bool won) {
        UserLoginController& player = UserLoginController::Instance();
        if (online) {
            player.UpdateOnlinePlayedGames();
            if (won) player.UpdateOnlineWonGames();
        } else {
            player.UpdateOfflinePlayedGames();
            if (won) player.UpdateOfflineWonGames();
        }
    };
    match.RecordCapture = [](bool online) {
        UserLoginController& player = UserLoginController::Instance();
        if (online) {
            player.UpdateOnlineKills();
        } else {
            player.UpdateOfflineKills();
        }
    };
}

void StartVersionCheck(engine::World& world, const GameSettings& settings) {
    engine::GameObject& o = world.CreateObject("VersionManager");
    world.DontDestroyOnLoad(o);
    auto& version = o.AddComponent<VersionManager>();
    version.versionAddress = settings.versionAddress + engine::Platform::Instance().AppIdentifier();
    o.AddComponent<ByPassCertificates>().address = settings.hostAddress;
}

// The player's own photo, loaded once and kept across screens.
void StartPhotoStore(engine::World& world) {
    engine::GameObject& o = world.CreateObject("AccessGallery");
    world.DontDestroyOnLoad(o);
    o.AddComponent<AccessGallery>();
}

// The ad manager on our house-ad service; it survives every screen, and its first answer
// initialises advertising.
void StartAds(engine::World& world, const GameSettings& settings) {
    HouseAdSettings house;
    house.address = settings.adsAddress;
    auto service = std::make_shared<HouseAdService>(
        world, house, HttpAdFetch(std::chrono::seconds(settings.requestTimeoutSeconds)));
    AdUnits units;
    units.testMode = settings.adsTestMode;
    units.interstitialId = settings.interstitialId;
    units.splashInterstitialId = settings.splashInterstitialId;
    units.rewardedID = settings.rewardedID;
    units.smallBannerId = settings.smallBannerId;
    units.largeBannerId = settings.largeBannerId;
    AdManager::Instance().Start(world, std::move(service), units, BuildAdPanels);
}

// The online controller on the room service of the settings, for the whole run.
std::unique_ptr<RoomServiceController>& OnlineController() {
    static std::unique_ptr<RoomServiceController> controller;
    return controller;
}

// The share utility, which learns once which messaging apps the device has.
void StartSharing(engine::World& world) {
    engine::GameObject& o = world.CreateObject("ShareUtility");
    world.DontDestroyOnLoad(o);
    o.AddComponent<ShareUtility>();
}

void StartOnline(engine::World& world, const GameSettings& settings) {
    auto rooms = RoomServiceSettings(settings.roomServiceAddress, settings.caBundle,
                                     settings.roomServiceRegion);
    if (!rooms) {
        engine::log::Error("rooms.address {} is not a ws:// or wss:// address; playing offline",
                           settings.roomServiceAddress);
        return;
    }
    OnlineController() = std::make_unique<RoomServiceController>(world.dispatcher(), *rooms);
    MultiplayerController::SetInstance(OnlineController().get());
}

// The analytics record of this machine, and its start-up check.
void StartAnalytics(engine::World& world) {
    Analytics::Instance().Open(engine::Platform::Instance().DataFolder() / "analytics.jsonl");
    engine::GameObject& o = world.CreateObject("Analytics");
    world.DontDestroyOnLoad(o);
    o.AddComponent<AnalyticsStartup>();
}

}  // namespace

void StartServices(engine::World& world) {
    const GameSettings& settings = GameSettings::Instance();
    StartWebClient(world, settings);
    StartIdentity(settings);
    StartVersionCheck(world, settings);
    StartPhotoStore(world);
    StartAds(world, settings);
    StartAnalytics(world);
    StartOnline(world, settings);
    StartSharing(world);
}

void StopServices(engine::World&) {
    CoinsAndGemsBank::SetSender(nullptr);
    AdManager::Instance().Stop();
    // The room client posts to the world's dispatcher.
    MultiplayerController::SetInstance(nullptr);
    OnlineController().reset();
    // Requests still in flight are abandoned before the world they report to goes.
    engine::HttpClient::Close();
}

}  // namespace game::app
