// The opponent profile's statistics: the win-rate rule, the reply checks, and a read with
// no backend to answer it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/http/HttpClient.h"
#include "engine/ui/Text.h"
#include "game/online/OpponentProfile.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

// Builds a reply in which every number is a quoted string. The offline figures are fixed at 1 win
// in 4 games, which is where the 25% expected below comes from.
std::string Reply(const std::string& status, const std::string& playedOnline,
                  const std::string& wonOnline, const std::string& extra = "") {
    // The caller's text lands between JSON quotes, so a value such as "1x" still parses as JSON
    // and has to be caught by the number check.
    return R"({"status":")" + status + R"(","game_id":"9","coins":"1200","gems":"15",)" +
           R"("games_played_online":")" + playedOnline + R"(","games_won_online":")" + wonOnline +
           R"(","kills_online":"7","games_played_offline":"4","games_won_offline":"1",)" +
           R"("kills_offline":"2")" + extra + "}";
}

TEST(OpponentStats, WinRateTable) {
    struct Case {
        int won, played, rate;
    };
    // The rate is won * 100 / played, rounded down, so 2 of 3 gives 66. More wins than games stops
    // at 100, and a played count of zero or less gives 0 instead of dividing.
    for (Case c : {Case{3, 10, 30}, Case{5, 3, 100}, Case{0, 0, 0}, Case{4, 0, 0}, Case{1, 3, 33},
                   Case{2, 3, 66}, Case{1, -2, 0}}) {
        EXPECT_EQ(WinRate(c.won, c.played), c.rate) << c.won << "/" << c.played;
    }
}

TEST(OpponentStats, RepliesFillTheLabelsOrNothing) {
    std::string why;
    auto t = StatsFromReply(Reply("success", "10", "3"), &why);
    ASSERT_TRUE(t) << why;
    EXPECT_EQ(t->onlineWins, "3");
    EXPECT_EQ(t->onlineWinRate, "30%");
    EXPECT_EQ(t->offlineWinRate, "25%");
    EXPECT_EQ(t->coins, "1200");
    EXPECT_EQ(t->gems, "15");
    EXPECT_EQ(t->onlineKills, "7");

    // Five wins in three games cannot be, so the win label is held to the games played, 3, and
    // agrees with the 100% beside it.
    t = StatsFromReply(Reply("success", "3", "5"), &why);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->onlineWins, "3");
    EXPECT_EQ(t->onlineWinRate, "100%");

    // A "no data" status is accepted like "success", and no games played must read as 0%.
    const std::string zeros =
        R"({"status":"no data","coins":"0","gems":"0","games_played_online":"0",)"
        R"("games_won_online":"0","kills_online":"0","games_played_offline":"0",)"
        R"("games_won_offline":"0","kills_offline":"0"})";
    t = StatsFromReply(zeros, &why);
    ASSERT_TRUE(t) << why;
    EXPECT_EQ(t->onlineWinRate, "0%");
    EXPECT_EQ(t->coins, "0");

    // In turn: a refused status, an empty number, trailing letters, missing fields, text that is
    // not JSON, JSON that is not an object, and a count too large for a 32-bit int.
    for (const std::string& bad :
         {Reply("error", "1", "1"), Reply("success", "", "1"), Reply("success", "1x", "1"),
          std::string(R"({"status":"success"})"), std::string("not json"), std::string("[1,2]"),
          Reply("success", "99999999999", "1")}) {
        EXPECT_FALSE(StatsFromReply(bad, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

TEST(OpponentStats, ReadWithoutABackendLogsTheErrorAndKeepsDashes) {
    testing::ShellTestWorld w;
    engine::GameObject& o = w.world().CreateObject("Profile");
    auto& profile = o.AddComponent<OpponentProfile>();
    // The labels start with old figures, so a dash proves the call replaced them and did not
    // merely leave them empty.
    auto& wins = o.AddChild("Wins").AddComponent<engine::ui::Text>("12");
    auto& rate = o.AddChild("Rate").AddComponent<engine::ui::Text>("50%");
    profile.onlineWinsLabel = &wins;
    profile.onlineWinRateLabel = &rate;
    profile.nickNameField = &o.AddChild("Name").AddComponent<engine::ui::Text>();
    // No frame runs between this call and the checks, so the name, the dashes and the logged error
    // must all be there when it returns.
    profile.ShowFakeProfile("Maya");
    EXPECT_EQ(profile.nickNameField->text, "Maya");
    EXPECT_EQ(wins.text, "-");
    EXPECT_EQ(rate.text, "-");
    EXPECT_TRUE(w.tw().logs().Contains("ERROR: "));
    EXPECT_TRUE(o.activeSelf());
}

TEST(OpponentStats, ReadFromAnAddressWhereNoBackendRunsLogsTheErrorAndKeepsDashes) {
    testing::ShellTestWorld w;
    engine::HttpSettings settings;
    // Kept well under the 10 s wait below, so a connection that hangs would still end in an error
    // in time.
    settings.connectTimeout = std::chrono::milliseconds(2000);
    engine::HttpClient::Open(w.world().dispatcher(), settings);
    engine::GameObject& o = w.world().CreateObject("Profile");
    auto& profile = o.AddComponent<OpponentProfile>();
    // Port 9 on loopback: nothing listens there, so the connection is refused at once.
    profile.HostAddress = "https://127.0.0.1:9/games_db/";
    auto& coins = o.AddChild("Coins").AddComponent<engine::ui::Text>("75");
    profile.coinsLabel = &coins;
    profile.ReadStatsFromServer("321");
    // The dash must show before any answer arrives, so the previous 75 is not taken for this
    // player's coins while the read is under way.
    EXPECT_EQ(coins.text, "-");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The failure arrives later, from real network work, so frames are run to let it be handled
    // and the short sleep gives it real time. The deadline keeps a lost answer from hanging the
    // test.
    while (!w.tw().logs().Contains("ERROR: ") && std::chrono::steady_clock::now() < deadline) {
        w.tw().Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The loop also ends at the deadline, so the log is checked again to tell the two apart.
    EXPECT_TRUE(w.tw().logs().Contains("ERROR: "));
    EXPECT_EQ(coins.text, "-");
    // The client is shared by the whole process and was given this world's dispatcher, so it is
    // closed while that world still exists.
    engine::HttpClient::Close();
}

TEST(OpponentStats, RequestAddressEncodesTheValues) {
    testing::ShellTestWorld w;
    OpponentProfile profile;
    profile.HostAddress = "https://example.test/games_db/";
    EXPECT_EQ(
        profile.StatsAddress("42"),
        "https://example.test/games_db/GetUserData.php?package_name=com.quorlan.ludo&user_id=42");
    // Unescaped, this id would end at "4" and add a parameter x of its own. With & as %26 and = as
    // %3D it stays one value.
    EXPECT_EQ(profile.StatsAddress("4&x=1"),
              "https://example.test/games_db/"
              "GetUserData.php?package_name=com.quorlan.ludo&user_id=4%26x%3D1");
}

}  // namespace
}  // namespace game
