#include "game/scenes/play.h"
#include "game/shell/Localization.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "game/account/UserLoginController.h"
#include "game/account/UserProfile.h"
#include "game/match/BoardLayout.h"
#include "game/match/MatchLog.h"
#include "game/match/MatchScreen.h"
#include "game/match/PlayersManager.h"
#include "game/match/TempScript.h"
#include "game/online/MultiplayerController.h"
#include "game/scenes/profile.h"
#include "game/setup/CreateRoom.h"
#include "game/setup/WaitingRoom.h"
#include "game/shell/GameSettings.h"
#include "game/shell/UiKit.h"

namespace game::scenes {

namespace {

std::unique_ptr<std::ofstream>& MatchLogFile() {
    static std::unique_ptr<std::ofstream> file;
    return file;
}

bool gAutoplay = false;
bool gAutoplayFailed = false;
std::string gRoomCode;  // the private room to join, given on the command line

// Reads the player's identity for a scripted run: the fields the registration would have
// stored, and the room service's login ticket.
bool ReadIdentity(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        engine::log::Error("cannot read the identity file {}", path);
        return false;
    }
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    const auto text = [&](const char* key) {
        return j.is_object() && j.contains(key) && j[key].is_string();
    };
    const auto number = [&](const char* key) {
        return j.is_object() && j.contains(key) && j[key].is_number_integer();
    };
    if (!text("userIdentifier") || !text("room_ticket") || !number("userID")) {
        engine::log::Error(
            "the identity file {} needs the texts userIdentifier and room_ticket and the "
            "number userID",
            path);
        return false;
    }
    UserLoginController& id = UserLoginController::Instance();
    id.userIdentifier = j["userIdentifier"].get<std::string>();
    id.roomTicket = j["room_ticket"].get<std::string>();
    id.userID = j["userID"].get<int>();
    if (text("displayName")) id.displayName = j["displayName"].get<std::string>();
    if (number("avatarID")) id.avatarID = j["avatarID"].get<int>();
    if (text("countryCode")) id.countryCode = j["countryCode"].get<std::string>();
    id.loginStatus = LoginStatus::LoggedIn;
    return true;
}

// The screen of a scripted online start: connects, and opens the match screen once the
// room service is ready. A service that cannot be reached is tried again every 2 s.
class OnlineLaunch : public engine::Component {
 protected:
    void Start() override {
        if (!gRoomCode.empty()) MultiplayerController::Instance().roomName = gRoomCode;
        MultiplayerController::Instance().ConnectToRoomService();
        InvokeRepeating("Retry", 2, 2, [] {
            MultiplayerController& online = MultiplayerController::Instance();
            if (!online.IsConnected()) online.ConnectToRoomService();
        });
    }
    void Update() override {
        if (started_ || !MultiplayerController::Instance().IsReady()) return;
        started_ = true;
        world().LoadScene(kPlayScene);
    }

 private:
    bool started_ = false;
};

// Ends a computer-played run: 3 s after the match has ended, or at once when the waiting
// room reports an error, since nobody is there to press its buttons.
class AutoplayWatch : public engine::Component {
 protected:
    void Update() override {
        if (CreateRoom* room = CreateRoom::Instance();
            room != nullptr && room->errorDialog != nullptr && room->errorDialog->activeSelf()) {
            engine::log::Error("autoplay: the waiting room reports: {}",
                               room->errorLabel != nullptr ? room->errorLabel->text : "");
            gAutoplayFailed = true;
            Quit();
            return;
        }
        const TempScript* flow = world().FindObjectOfType<TempScript>();
        if (flow == nullptr || !flow->gameOverStarted()) return;
        endedFor_ += world().clock().deltaTime();
        if (endedFor_ >= 3) Quit();
    }

 private:
    void Quit() {
        if (quitting_) return;
        quitting_ = true;
        engine::log::Info("autoplay: done");
        engine::Platform::Instance().Quit();
    }
    float endedFor_ = 0;
    bool quitting_ = false;
};

}  // namespace

bool AutoplayFailed() {
    return gAutoplayFailed;
}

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
    auto* online = cli.add_option("--online", options.online,
                                  "Start an online match: random, create (a private room) or join")
                       ->check(CLI::IsMember({"random", "create", "join"}));
    cli.add_option("--room-code", options.roomCode, "The private room to join (--online join)")
        ->needs(online);
    cli.add_option("--stake", options.stake, "Index of the online match's stake in the list")
        ->check(CLI::NonNegativeNumber)
        ->needs(online);
    cli.add_flag("--autoplay", options.autoplay,
                 "The computer plays the local seat; the program ends after the match");
    cli.add_option("--identity", options.identity,
                   "JSON file with the player's identity and room ticket, for scripted runs");
}

std::string StartSceneFor(const PlayOptions& options) {
    return options.online.empty() ? std::string() : std::string(kOnlineLaunchScene);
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
    if (!options.online.empty()) {
        const std::vector<int>& bids = GameSettings::Instance().bidAmounts;
        int stake = options.stake < 0 ? 0 : options.stake;
        if (options.online == "join") {
            if (options.roomCode.size() != 7 ||
                options.roomCode.find_first_not_of("0123456789") != std::string::npos) {
                engine::log::Error("--room-code needs the seven digits of a room code");
                return false;
            }
            gRoomCode = options.roomCode;
            stake = options.roomCode.back() - '0';  // the code's last digit names the stake
        }
        if (stake >= static_cast<int>(bids.size())) {
            engine::log::Error("--stake {} is beyond the {} stakes", stake, bids.size());
            return false;
        }
        PlayersManager::gameType = options.online == "random"   ? GameType::OnlineMultiplayer
                                   : options.online == "create" ? GameType::CreatePrivateMultiplayer
                                                                : GameType::JoinPrivateMultiplayer;
        // A private room has four places, as from the home screen, unless told otherwise;
        // it may start with fewer.
        if (options.online != "random" && options.seats == 0) PlayersManager::numberOfPlayers = 4;
        PlayersManager::isMultiplayer = true;
        PlayersManager::vsComputer = false;
        PlayersManager::bidIndex = stake;
        PlayersManager::entryFee = bids[static_cast<std::size_t>(stake)];
    }
    if (!options.identity.empty() && !ReadIdentity(options.identity)) return false;
    gAutoplay = options.autoplay;
    TempScript::autoplayLocalSeat = options.autoplay;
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
        // An online match is followed as it goes (by scripts comparing the phones).
        MatchLog::Attach(MatchLogFile().get(), !options.online.empty());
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
        if (gAutoplay && world.FindObjectOfType<AutoplayWatch>() == nullptr) {
            engine::GameObject& watch = world.CreateObject("AutoplayWatch");
            watch.AddComponent<AutoplayWatch>();
            world.DontDestroyOnLoad(watch);
        }
    });
    engine::SceneRegistry::Instance().Register(kOnlineLaunchScene, [](engine::World& world) {
        engine::GameObject& root = kit::Screen(world, "OnlineLaunch");
        kit::AddImage(root, "backgrounds/home.png");
        kit::Label(root, "Connecting", kit::Tx("waiting.connecting"), {360, 640}, {600, 80}, 40,
                   kit::kInk);
        root.AddComponent<OnlineLaunch>();
    });
}

}  // namespace game::scenes
