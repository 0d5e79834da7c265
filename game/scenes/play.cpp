#include "game/scenes/play.h"
#include "game/shell/Localization.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "game/account/UserLoginController.h"
#include "game/account/UserProfile.h"
#include "game/ads/AdViews.h"
#include "game/match/BoardLayout.h"
#include "game/match/LudoDice.h"
#include "game/match/MatchLog.h"
#include "game/match/MatchScreen.h"
#include "game/match/PlayersManager.h"
#include "game/match/TempScript.h"
#include "game/online/ChatService.h"
#include "game/online/MatchMessages.h"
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

// The quick-chat panel over the match, opened by the chat button of the local seat.
void BuildChatPanel(engine::World& world, const MatchScreen& screen) {
    engine::GameObject& layer = kit::Screen(world, "Chat");
    engine::GameObject& card = kit::PopupCard(layer, {360, 640}, {640, 820}, kit::Tx("chat.title"));
    ChatService& chat = layer.AddComponent<ChatService>();
    engine::GameObject& menu1 = kit::Node(card, "Emoji", {360, 400}, {600, 240});
    static const char* kEmoji[] = {"00_grinning", "01_joy",    "02_heart_eyes", "03_cool",
                                   "04_wink",     "05_crying", "06_angry",      "07_thumbs_up",
                                   "08_clap",     "09_party"};
    for (int k = 0; k < 10; ++k) {
        const engine::Vec2 at{120.0f + 120.0f * static_cast<float>(k % 5),
                              340.0f + 120.0f * static_cast<float>(k / 5)};
        kit::MakeButton(menu1, "Emoji" + std::to_string(k),
                        std::string("chat/emoji_") + kEmoji[k] + ".png", at, {96, 96}, "",
                        [&chat, k] { chat.SendMessage(k); });
    }
    engine::GameObject& menu2 = kit::Node(card, "Texts", {360, 700}, {600, 330});
    for (int k = 0; k < 12; ++k) {
        const engine::Vec2 at{210.0f + 300.0f * static_cast<float>(k % 2),
                              560.0f + 56.0f * static_cast<float>(k / 2)};
        kit::MakeButton(
            menu2, "Text" + std::to_string(k), "ui/row.png", at, {280, 50},
            kit::Tx("chat.text." + std::to_string(k)), [&chat, k] { chat.SendMessage(10 + k); },
            22);
    }
    engine::GameObject& field = kit::Node(card, "Input", {290, 960}, {420, 70});
    kit::AddImage(field, "ui/input_field.png");
    auto& input = field.AddComponent<engine::ui::InputField>();
    input.placeholder = &kit::Label(field, "Placeholder", kit::Tx("chat.placeholder"), {290, 960},
                                    {390, 70}, 24, engine::Color::Hex(0x9e9e9e))
                             .gameObject();
    input.textComponent = &kit::Label(field, "Text", "", {290, 960}, {390, 70}, 26, kit::kInk);
    input.characterLimit = static_cast<int>(kMaxChatCharacters);
    input.onValueChanged.AddListener([&chat](const std::string& t) { chat.OnValueChanged(t); });
    chat.inputField = &input;
    chat.sendButton = &kit::MakeButton(
        card, "Send", "ui/button_primary.png", {580, 960}, {150, 70}, kit::Tx("chat.send"),
        [&chat] { chat.SendChatMessage(); }, 26);
    chat.menu1 = &menu1;
    chat.menu2 = &menu2;
    kit::MakeButton(card, "Close", "ui/button_close.png", {630, 270}, {60, 60}, "",
                    [&chat] { chat.Hide(); });
    layer.SetActive(false);
    // The chat buttons only show on the local player's seat.
    for (LudoDice* dice : screen.dices) {
        if (dice == nullptr || dice->btn_message == nullptr) continue;
        kit::AddImage(*dice->btn_message, "ui/icon_chat.png");
        dice->btn_message->AddComponent<engine::ui::Button>().onClick.AddListener(
            [&chat] { chat.Open(); });
    }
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
// room reports an error or the match loses its room, since nobody is there to press their
// buttons. It also says hello.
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
        // Nobody watches: a full-screen advertisement (the one before the results, say) is
        // closed as soon as its close button shows, as a player would, or the match's time
        // it holds would never run on to the end.
        if (AdOverlay* ad = world().FindObjectOfType<AdOverlay>(); ad != nullptr) {
            if (ad->closeShown()) ad->PressClose();
            return;
        }
        const TempScript* flow = world().FindObjectOfType<TempScript>();
        if (flow == nullptr) return;
        // The match lost its room: nobody is there to press the way home.
        if (flow->roomLost()) {
            engine::log::Error("autoplay: the match lost its room service");
            gAutoplayFailed = true;
            Quit();
            return;
        }
        // A scripted player greets the table once its match is set up ("Good luck!").
        if (!greeted_ && MatchNetwork::Instance().updateListener() == flow) {
            greeted_ = true;
            MultiplayerController::Instance().SendChatMessage(11);
        }
        if (!flow->gameOverStarted()) return;
        endedFor_ += world().clock().deltaTime();
        // The results' balance and statistics writes are answered before the program ends,
        // so a script reading the backend next finds them there.
        if (endedFor_ >= 3 && UserLoginController::Instance().writesInFlight() == 0) Quit();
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
    bool greeted_ = false;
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
        BuildChatPanel(world, screen);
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
