// A new player's way to their first online match, against the real services on 127.0.0.1
// (quorlan-backend with the shipped house advertisements, quorlan-rooms, both over TLS with
// a CA made for the run): on the home screen the game registers a guest with 1,000 coins,
// the free-coins panel pays the hourly gift, the prize wheel and rewarded advertisements
// until the smallest stake is covered, and then two game programs on those data folders
// play "2 Players Online" against each other to the results. The backend ends up holding
// what each phone holds: the winner's prize and the loser's stake.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "game/account/UserLoginController.h"
#include "game/ads/AdManager.h"
#include "game/ads/AdViews.h"
#include "game/app/Services.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/economy/Rewards.h"
#include "game/online/MultiplayerController.h"
#include "game/shell/GameSettings.h"
#include "tests/game/online/GameProcess.h"
#include "tests/game/shell/ShellTestWorld.h"
#include "tests/services/backend/TestSupport.h"

namespace game {
namespace {

namespace fs = std::filesystem;
namespace bt = quorlan::backend::testing;
using quorlan::testing::Process;
using quorlan::testing::ReadFile;

constexpr char kSecret[] = "new-player-journey-secret";
constexpr int kSmallestStake = 2000;

// What the backend holds for a user, read with the user's own secret.
struct ServerRecord {
    long status = 0;
    int coins = -1;
    int playedOnline = -1;
    int wonOnline = -1;
};

class NewPlayerJourney : public ::testing::Test {
 protected:
    void SetUp() override {
        ca_ = bt::TestCa::Create(dir_.Path());
        std::ofstream(dir_.Path() / "secret") << kSecret;
        std::ofstream(dir_.Path() / "backend.toml")
            << "listen_address = \"127.0.0.1\"\nport = 0\nthreads = 2\n"
            << "tls_certificate = \"" << ca_.certificateFile << "\"\n"
            << "tls_private_key = \"" << ca_.privateKeyFile << "\"\n"
            << "database = \"" << (dir_.Path() / "backend.sqlite3").string() << "\"\n"
            << "room_ticket_secret = \"" << kSecret << "\"\n"
            << "ads_folder = \"" << QUORLAN_ADS_FOLDER << "\"\n"
            << "[versions]\n\"com.quorlan.ludo\" = \"0.1.0\"\n";
        backend_ = std::make_unique<Process>(
            std::vector<std::string>{QUORLAN_BACKEND, "--config",
                                     (dir_.Path() / "backend.toml").string()},
            dir_.Path() / "backend.log");
        ASSERT_TRUE(backend_->started());
        auto backendPort = backend_->WaitForLine("listening .*port=([0-9]+)", 60);
        ASSERT_TRUE(backendPort) << backend_->Output();
        backendPort_ = (*backendPort)[1].str();

        rooms_ = std::make_unique<Process>(
            std::vector<std::string>{QUORLAN_ROOMS, "--address", "127.0.0.1", "--port", "0",
                                     "--threads", "1", "--cert", ca_.certificateFile, "--key",
                                     ca_.privateKeyFile, "--ticket-secret-file",
                                     (dir_.Path() / "secret").string()},
            dir_.Path() / "rooms.log");
        ASSERT_TRUE(rooms_->started());
        auto roomsPort = rooms_->WaitForLine("event=listening .*port=([0-9]+)", 60);
        ASSERT_TRUE(roomsPort) << rooms_->Output();
        roomsPort_ = (*roomsPort)[1].str();
    }
    void TearDown() override {
        players_.clear();
        rooms_.reset();
        backend_.reset();
    }

    std::string Base() const { return "https://127.0.0.1:" + backendPort_ + "/"; }
    fs::path Home(int n) const { return dir_.Path() / ("p" + std::to_string(n)); }

    // The settings make play writes, for these services.
    void PointSettingsAtServices(GameSettings& s) const {
        s.hostAddress = Base() + "games_db/";
        s.versionAddress = Base() + "get_version.php?package=";
        s.adsAddress = Base() + "ads/v1/";
        s.roomServiceAddress = "wss://127.0.0.1:" + roomsPort_ + "/";
        s.caBundle = ca_.caFile;
    }

    // Runs the screen until `done` holds, a frame whenever the services have posted a
    // reply and otherwise every 10 ms of real time; false after a minute (a broken test
    // must not hang, it is no speed requirement).
    static bool RunUntilReal(testing::ShellTestWorld& w, const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            w.world().dispatcher().WaitForPending(std::chrono::milliseconds(10));
            w.tw().Frames(1);
        }
        return true;
    }

    // A fresh install's first session on the home screen: registration, then free coins
    // until the smallest stake is covered.
    void EarnTheSmallestStake(int n) {
        fs::create_directories(Home(n));
        testing::ShellTestWorld w(static_cast<std::uint64_t>(n));
        w.platform->dataFolder = Home(n);
        engine::Prefs::Close();
        engine::Prefs::Open(Home(n) / "prefs.json");
        GameSettings& settings = GameSettings::Instance();
        const GameSettings before = settings;
        PointSettingsAtServices(settings);
        UserLoginController::ResetInstance();
        app::StartServices(w.world());
        UserLoginController& me = UserLoginController::Instance();

        w.tw().LoadScene("home");
        ASSERT_TRUE(RunUntilReal(w, [&] { return me.gameIdKnown() && me.writesPending() == 0; }))
            << "no registration";
        EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1000);
        // The backend's ticket lets the home screen into the room service.
        ASSERT_TRUE(RunUntilReal(w, [] { return MultiplayerController::Instance().IsReady(); }))
            << "the room service refused the backend's ticket";
        ASSERT_TRUE(RunUntilReal(w, [] { return AdManager::adsInitialized; }));

        ASSERT_TRUE(w.tw().Tap("Home/BottomBar/FreeCoins"));
        w.tw().Seconds(0.6f);
        ASSERT_TRUE(w.tw().Tap("Home/FreeCoinsPenal/Card/Content/Hourly/Collect"));
        w.tw().Frames(1);
        EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1025) << "the hourly gift";

        ASSERT_TRUE(w.tw().Tap("Home/FreeCoinsPenal/Card/Content/Daily/Collect"));
        w.tw().Frames(2);
        auto* wheel = w.world().FindObjectOfType<SpinnerWheel>();
        ASSERT_NE(wheel, nullptr);
        wheel->Pressed();
        w.tw().Seconds(2.5f);
        wheel->Released();
        ASSERT_TRUE(w.tw().RunUntil([&] { return wheel->collected; }, 20));
        EXPECT_GT(CoinsAndGemsBank::GetCoins(), 1025) << "the wheel's prize";
        w.tw().Seconds(4);

        // Rewarded advertisements, each watched to its end, until the stake is covered.
        const int coinsBeforeAds = CoinsAndGemsBank::GetCoins();
        for (int watched = 0; CoinsAndGemsBank::GetCoins() < kSmallestStake; ++watched) {
            ASSERT_LT(watched, 3);
            const int coins = CoinsAndGemsBank::GetCoins();
            ASSERT_TRUE(w.tw().Tap("Home/FreeCoinsPenal/Card/Content/Video/Watch"));
            AdOverlay* ad = nullptr;
            ASSERT_TRUE(RunUntilReal(w, [&] {
                ad = w.world().FindObjectOfType<AdOverlay>();
                return ad != nullptr;
            })) << "no rewarded advertisement";
            ASSERT_TRUE(w.tw().RunUntil([&] { return ad->rewardEarned(); }, 60));
            w.tw().TapAt({664, 56});  // its close button
            w.tw().Frames(2);
            EXPECT_EQ(w.world().FindObjectOfType<AdOverlay>(), nullptr);
            EXPECT_EQ(CoinsAndGemsBank::GetCoins(), coins + 500);
        }
        ASSERT_TRUE(RunUntilReal(w, [&] { return me.writesPending() == 0; }));
        EXPECT_EQ(Server(n).coins, CoinsAndGemsBank::GetCoins()) << "the earned coins";
        // The house-ad service counts every rewarded view watched to its end.
        watchedAds_ += (CoinsAndGemsBank::GetCoins() - coinsBeforeAds) / 500;
        EXPECT_TRUE(RunUntilReal(w, [&] { return RewardedViewsCounted() == watchedAds_; }))
            << RewardedViewsCounted() << " of " << watchedAds_;

        app::StopServices(w.world());
        engine::Prefs::Instance().Save();
        engine::Prefs::Close();
        UserLoginController::ResetInstance();
        settings = before;
    }

    // A game program on player n's data folder searching "2 Players Online". At 30 game
    // seconds a real one, the longest search (600 s) leaves the second program 20 s to
    // start and find the first one's room on a busy machine.
    Process& StartOnline(int n) {
        const fs::path config = Home(n) / "quorlan.toml";
        std::ofstream(config) << "[backend]\nhost_address = \"" << Base() << "games_db/\"\n"
                              << "version_address = \"" << Base() << "get_version.php?package=\"\n"
                              << "[tls]\nca_bundle = \"" << ca_.caFile << "\"\n"
                              << "[rooms]\naddress = \"wss://127.0.0.1:" << roomsPort_ << "/\"\n"
                              << "[ads]\naddress = \"" << Base() << "ads/v1/\"\n"
                              << "[match]\nrandom_search_timeout = 600\n";
        players_.push_back(std::make_unique<Process>(
            std::vector<std::string>{QUORLAN, "--headless", "--speed", "30", "--data-dir",
                                     Home(n).string(), "--config", config.string(), "--autoplay",
                                     "--match-log", (Home(n) / "match.jsonl").string(), "--online",
                                     "random", "--seats", "2"},
            Home(n) / "out.log"));
        EXPECT_TRUE(players_.back()->started());
        return *players_.back();
    }

    nlohmann::json Json(const fs::path& file) const {
        return nlohmann::json::parse(ReadFile(file), nullptr, false);
    }
    int LocalCoins(int n) const {
        const nlohmann::json prefs = Json(Home(n) / "prefs.json");
        return prefs.contains("coins") ? prefs["coins"].value("int", -1) : -1;
    }
    ServerRecord Server(int n) const {
        const nlohmann::json secrets = Json(Home(n) / "account-secrets.json");
        const nlohmann::json prefs = Json(Home(n) / "prefs.json");
        ServerRecord record;
        if (secrets.is_discarded() || prefs.is_discarded()) return record;
        const int user = prefs["userID"].value("int", 0);
        const bt::HttpReply reply =
            bt::Get(Base() + "games_db/GetUserData.php?package_name=com.quorlan.ludo&user_id=" +
                        std::to_string(user),
                    {"Authorization: Bearer " + secrets.value("auth_token", "")}, ca_.caFile);
        record.status = reply.status;
        const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
        // The backend sends its figures as decimal texts.
        auto number = [&body](const char* key) {
            if (body.is_discarded() || !body.contains(key)) return -1;
            return body[key].is_string() ? std::stoi(body[key].get<std::string>())
                                         : body[key].get<int>();
        };
        record.coins = number("coins");
        record.playedOnline = number("games_played_online");
        record.wonOnline = number("games_won_online");
        return record;
    }

    // The completed rewarded views in the backend's metrics, over every unit.
    int RewardedViewsCounted() const {
        const bt::HttpReply reply = bt::Get(Base() + "metrics", {}, ca_.caFile);
        const std::regex line(
            R"(quorlan_backend_ad_events_total\{[^}]*format="rewarded"[^}]*event="completed"[^}]*\} ([0-9]+))");
        int total = 0;
        for (auto it = std::sregex_iterator(reply.body.begin(), reply.body.end(), line);
             it != std::sregex_iterator(); ++it)
            total += std::stoi((*it)[1].str());
        return total;
    }

    bt::TempDir dir_;
    int watchedAds_ = 0;
    bt::TestCa ca_;
    std::string backendPort_;
    std::string roomsPort_;
    std::unique_ptr<Process> backend_;
    std::unique_ptr<Process> rooms_;
    std::vector<std::unique_ptr<Process>> players_;
};

TEST_F(NewPlayerJourney, EarnsTheSmallestStakeAndPlaysItOnlineTheBackendKeepsTheOutcome) {
    int earned[3] = {};
    for (int n : {1, 2}) {
        EarnTheSmallestStake(n);
        if (HasFatalFailure()) return;
        earned[n] = LocalCoins(n);
        ASSERT_GE(earned[n], kSmallestStake);
    }

    Process& first = StartOnline(1);
    ASSERT_TRUE(first.WaitForLine("joined room", 120)) << first.Output();
    Process& second = StartOnline(2);
    for (int n : {1, 2}) {
        Process& p = n == 1 ? first : second;
        const auto code = p.Wait(300);
        ASSERT_TRUE(code.has_value()) << "player " << n << " did not finish:\n"
                                      << p.Output() << ReadFile(Home(n) / "match.jsonl");
        EXPECT_EQ(*code, 0) << p.Output();
    }
    const std::string story = ReadFile(Home(1) / "match.jsonl");
    EXPECT_NE(story.find("\"ev\":\"end\""), std::string::npos) << story;

    // One seat won the pot of both stakes, the other lost its stake; the backend holds the
    // same balance as each phone, and each player's first online match, one of them won.
    int winners = 0;
    int wonOnServer = 0;
    for (int n : {1, 2}) {
        const int now = LocalCoins(n);
        if (now == earned[n] + kSmallestStake) {
            ++winners;
        } else {
            EXPECT_EQ(now, earned[n] - kSmallestStake) << "player " << n;
        }
        const ServerRecord server = Server(n);
        EXPECT_EQ(server.status, 200);
        EXPECT_EQ(server.coins, now) << "player " << n << "'s balance on the backend";
        EXPECT_EQ(server.playedOnline, 1) << "player " << n;
        wonOnServer += server.wonOnline;
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(wonOnServer, 1);
}

}  // namespace
}  // namespace game
