// The identity manager against a transport the test answers by hand, in any order: guest
// registration, the add rules of its events, the statistics read and its balance rule, and
// the writes with their ordering.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/log/Log.h"
#include "engine/platform/RecordingPlatform.h"
#include "engine/prefs/Prefs.h"
#include "game/account/UserLoginController.h"
#include "game/economy/CoinsAndGemsBank.h"

namespace game {
namespace {

// The tests build the addresses they expect from this. Nothing connects to it, since the transport
// below only records requests.
constexpr const char* kBase = "https://backend.test/games_db/";

// Builds a registration reply with its numbers as JSON strings, so Registered(12, 3) holds
// "user_id":"12". The token and ticket are fixed because tests look for tok-1 in the Authorization
// header and make sure that neither one shows up in the log.
std::string Registered(int userId = 12, int avatarId = 3) {
    return R"({"status":"success","user_id":")" + std::to_string(userId) + R"(","avatar_id":")" +
           std::to_string(avatarId) +
           R"(","user_identifier":"K7P2QX9M","nick_name":"Guest4711","country_code":"PK",)"
           R"("auth_token":"tok-1","room_ticket":"ticket-1"})";
}

// The status can be set apart from the figures, so a test can send a reply that parses completely
// yet doesn't report success.
std::string Stats(int coins, int gems, const std::string& status = "success") {
    return R"({"status":")" + status + R"(","game_id":"9","coins":")" + std::to_string(coins) +
           R"(","gems":")" + std::to_string(gems) +
           R"(","games_played_online":"1","games_played_offline":"0","games_won_online":"0",)"
           R"("games_won_offline":"0","kills_online":"0","kills_offline":"0"})";
}

// The transport only stores each request with its handler, and nothing is answered until a test
// calls Answer. That lets a test look at the state between request and reply, and choose which
// reply comes first.
class Identity : public ::testing::Test {
 protected:
    // An answered entry stays in the list and is only marked, so the indexes a test holds keep
    // pointing at the same requests.
    struct Sent {
        engine::HttpRequest request;
        engine::HttpClient::Handler done;
        bool answered = false;
    };

    // Tests that loop over cases call this again for each case. It doesn't reset sent, connects or
    // now, so those loops clear what they count.
    void SetUp() override {
        engine::Prefs::Open("");
        StartRun();
    }
    // What a start of the game does with the store as it is: a new identity read from it.
    void StartRun() {
        CoinsAndGemsBank::SetStore(nullptr);
        UserLoginController::ResetInstance();
        UserLoginController& c = id();
        c.HostAddress = kBase;
        c.SetTransport([this](engine::HttpRequest r, engine::HttpClient::Handler done) {
            sent.push_back({std::move(r), std::move(done)});
        });
        // The identity's clock reads the now field, so a test moves time by changing a number and
        // never has to wait.
        c.realTime = [this] { return now; };
        c.connectToRoomService = [this] { ++connects; };
        CoinsAndGemsBank::SetSender(&c);
    }
    void TearDown() override {
        CoinsAndGemsBank::SetSender(nullptr);
        UserLoginController::ResetInstance();
    }

    static UserLoginController& id() { return UserLoginController::Instance(); }
    static engine::Prefs& prefs() { return engine::Prefs::Instance(); }

    std::string Url(std::size_t i) const { return sent.at(i).request.url; }
    // Gives an empty string when the request has no such header, which is what the registration
    // test expects before a secret exists.
    std::string Header(std::size_t i) const {
        for (const auto& h : sent.at(i).request.headers)
            if (h.name == "Authorization") return h.value;
        return "";
    }
    // The requests not answered yet whose address contains `fragment`.
    std::vector<std::size_t> Open(const std::string& fragment) const {
        // Indexes are collected in the order the requests were sent, so element 0 is the oldest
        // one still waiting.
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (!sent[i].answered && sent[i].request.url.find(fragment) != std::string::npos)
                out.push_back(i);
        return out;
    }
    // The status picks the outcome: 0 is a connection that never came about, 400 and above an HTTP
    // error, and the rest a success. So Answer(i, "", 0) is a network failure and a 401 is a reply
    // that refuses.
    void Answer(std::size_t i, const std::string& body, long status = 200) {
        engine::HttpResponse r;
        r.status = status;
        r.body = body;
        if (status == 0) {
            r.outcome = engine::HttpResponse::Outcome::NetworkError;
            r.error = "Could not connect to server";
        } else if (status >= 400) {
            r.outcome = engine::HttpResponse::Outcome::HttpError;
            r.error = "HTTP " + std::to_string(status);
        } else {
            r.outcome = engine::HttpResponse::Outcome::Success;
        }
        sent.at(i).answered = true;
        // The handler is copied before it runs, because it may send another request. That grows
        // the vector, which can move its elements and destroy the very function being executed.
        auto done = sent[i].done;
        done(r);
    }
    // Insists on exactly one waiting request, so an unexpected duplicate fails the test instead of
    // being left unanswered. A failure here ends only this helper.
    void AnswerOnly(const std::string& fragment, const std::string& body, long status = 200) {
        auto open = Open(fragment);
        ASSERT_EQ(open.size(), 1u) << fragment;
        Answer(open[0], body, status);
    }
    // A registered guest whose statistics have named the game record.
    void LogIn(int serverCoins = 0, int serverGems = 0) {
        // The order matters: the statistics request doesn't exist until the registration reply has
        // been handled.
        id().LoginAsGuest();
        AnswerOnly("RegisterUser.php", Registered());
        AnswerOnly("GetUserData.php", Stats(serverCoins, serverGems));
    }

    std::vector<Sent> sent;
    // Starts at an arbitrary figure and moves only when a test changes it.
    double now = 1000;
    int connects = 0;
    engine::ScopedPlatform platform_{std::make_shared<engine::RecordingPlatform>()};
    engine::log::LogCapture logs;
};

TEST_F(Identity, FirstRunRegistersKeepsTheIdentityAndReadsStatisticsWithTheSecret) {
    EXPECT_EQ(id().countryCode, "XX");
    std::vector<std::string> events;
    id().AddOnLoginInitiated([&] { events.push_back("initiated"); });
    id().AddOnUserPicFetched([&] { events.push_back("pic"); });
    id().AddOnUserNameFetched([&] { events.push_back("name"); });
    id().AddOnLoginSucceed([&] { events.push_back("succeed"); });
    // Nothing is raised on adding here, because no identity data exists yet. With data present,
    // adding a handler does raise the event, as a later test shows.
    EXPECT_TRUE(events.empty());

    id().LoginAsGuest();
    id().LoginAsGuest();  // while the first is in flight
    ASSERT_EQ(sent.size(), 1u);
    // A new identity sends its placeholder name, with the space escaped as %20, an empty nickname
    // and avatar 0. The real values arrive in the reply.
    EXPECT_EQ(Url(0), std::string(kBase) +
                          "RegisterUser.php?identifier=USER%20NAME&nick_name=&avatar_id=0");
    EXPECT_EQ(Header(0), "");
    // The mark is stored as soon as the attempt begins, before any reply.
    EXPECT_EQ(prefs().GetInt("LoggedIn"), 1);

    Answer(0, Registered(12, 3));
    // The whole order is compared, so a panel that listens can rely on the picture and the name
    // being announced before the success.
    EXPECT_EQ(events, (std::vector<std::string>{"initiated", "pic", "name", "succeed"}));
    EXPECT_EQ(id().loginStatus, LoginStatus::LoggedIn);
    EXPECT_EQ(prefs().GetInt("userID"), 12);
    EXPECT_EQ(prefs().GetInt("avatarID"), 3);
    EXPECT_EQ(prefs().GetString("userIdentifier"), "K7P2QX9M");
    EXPECT_EQ(prefs().GetString("displayName"), "Guest4711");
    EXPECT_EQ(prefs().GetString("countryCode"), "PK");
    EXPECT_EQ(id().roomTicket, "ticket-1");
    EXPECT_EQ(connects, 1);
    // Secrets never reach the preference store or the log.
    EXPECT_FALSE(prefs().HasKey("auth_token"));
    EXPECT_FALSE(logs.Contains("tok-1"));
    EXPECT_FALSE(logs.Contains("ticket-1"));

    // The registration reply itself set off this read, with no call from the test, and it is the
    // first request to carry the new secret.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Url(1),
              std::string(kBase) + "GetUserData.php?package_name=com.quorlan.ludo&user_id=12");
    EXPECT_EQ(Header(1), "Bearer tok-1");
    EXPECT_FALSE(id().gameIdKnown());
    Answer(1, Stats(0, 0));
    EXPECT_TRUE(id().gameIdKnown());
    EXPECT_EQ(id().game_id, 9);

    // A later run reads the identity from the store and does not register again.
    UserLoginController::ResetInstance();
    // The reset identity has no transport from this test, so it is set again. If the later
    // LoginAsGuest did send something, it would be recorded and the count would rise above two.
    id().SetTransport([this](engine::HttpRequest r, engine::HttpClient::Handler done) {
        sent.push_back({std::move(r), std::move(done)});
    });
    EXPECT_EQ(id().userID, 12);
    EXPECT_EQ(id().displayName, "Guest4711");
    EXPECT_EQ(id().loginStatus, LoginStatus::None);
    id().LoginAsGuest();
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(Identity, AFailedRegistrationIsTriedAgainAfterHalfAMinute) {
    int failed = 0;
    id().AddOnLoginFailed([&] { ++failed; });
    id().LoginAsGuest();
    Answer(0, "", 0);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(logs.Contains("ERROR: Could not connect to server"));
    EXPECT_EQ(id().userIdentifier, "USER NAME");

    // The attempt was made with the clock at 1000. One second short of the spacing a new call
    // sends nothing, and the single second added below lets it through.
    now += UserLoginController::kRegistrationSpacing - 1;
    id().LoginAsGuest();
    EXPECT_EQ(sent.size(), 1u);
    now += 1;
    id().LoginAsGuest();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(Url(1).find("RegisterUser.php"), std::string::npos);
}

TEST_F(Identity, RepliesThatAreNotSuccessChangeNothingAndRaiseNothing) {
    int events = 0;
    id().AddOnLoginFailed([&] { ++events; });
    id().AddOnLoginSucceed([&] { ++events; });
    // In turn: a reported error, a body that isn't JSON, a user id that isn't a number, and
    // "Success" with a capital, which shows that the status is compared exactly.
    const std::string bodies[] = {R"({"status":"error"})", "<html>busy</html>",
                                  R"({"status":"success","user_id":"x1","avatar_id":"0"})",
                                  R"({"status":"Success","user_id":"5","avatar_id":"0"})"};
    for (const std::string& body : bodies) {
        // Moves the clock past the registration spacing, so each body answers a new request and
        // isn't held back by the attempt before it.
        now += 100;
        id().LoginAsGuest();
        ASSERT_FALSE(Open("RegisterUser").empty()) << body;
        Answer(Open("RegisterUser")[0], body);
        EXPECT_EQ(id().userID, 0) << body;
    }
    // Both handlers add to one counter, so zero means neither event was raised. This differs from
    // a failed connection, which does raise OnLoginFailed.
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(prefs().HasKey("userID"));
}

TEST_F(Identity, ANegativeAvatarLeavesThePictureAlone) {
    int pics = 0;
    id().AddOnUserPicFetched([&] { ++pics; });
    id().LoginAsGuest();
    // With avatar -1 the picture event and the picture path are skipped, while the rest of the
    // reply is still taken.
    Answer(0, Registered(12, -1));
    EXPECT_EQ(pics, 0);
    EXPECT_TRUE(id().displayPicture.empty());
    EXPECT_EQ(id().displayName, "Guest4711");
}

TEST_F(Identity, AddingRaisesTheWholeEventWhenItsDataIsThere) {
    LogIn();
    int first = 0, second = 0;
    id().AddOnLoginSucceed([&] { ++first; });
    EXPECT_EQ(first, 1);
    // Adding the second handler runs the first one again: first goes from 1 to 2 while second
    // becomes 1. Handlers must therefore cope with being called more than once.
    id().AddOnLoginSucceed([&] { ++second; });
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);

    int names = 0;
    const auto token = id().AddOnUserNameFetched([&] { ++names; });
    EXPECT_EQ(names, 1);
    id().RemoveOnUserNameFetched(token);
    // Adding this empty handler raises the event once more, so names staying at 1 proves that the
    // token removed the earlier handler.
    id().AddOnUserNameFetched([] {});
    EXPECT_EQ(names, 1);
}

TEST_F(Identity, EachStatisticsSubscriptionReadsUntilAReplyIsMapped) {
    // Set directly, so statistics can be read without a registration first.
    id().userID = 12;
    int ready = 0;
    id().AddOnUserStatsReady([&] { ++ready; });
    id().AddOnUserStatsReady([&] { ++ready; });
    EXPECT_EQ(Open("GetUserData").size(), 2u);
    // Two reads are open. The broken reply closes one and doesn't count as statistics, so the next
    // subscription sends another and two are open again.
    Answer(Open("GetUserData")[0], "not json");
    id().AddOnUserStatsReady([] {});
    EXPECT_EQ(Open("GetUserData").size(), 2u);
    // A mapped reply counts as received even when its status is not "success".
    Answer(Open("GetUserData")[0], Stats(0, 0, "no data"));
    EXPECT_TRUE(id().statisticsDictionary());
    EXPECT_EQ(ready, 0);
    id().AddOnUserStatsReady([] {});
    // The one open request is left over from before. The last subscription found statistics
    // already received, so it raised the event and sent nothing.
    EXPECT_EQ(Open("GetUserData").size(), 1u);
    EXPECT_EQ(ready, 2);  // adding raised the whole event
}

TEST_F(Identity, TheServerOnlyEverRaisesTheLocalBalances) {
    struct Case {
        int local, server, after;
        bool sent;
    };
    // The first case keeps 1200 against the server's 500 and sends nothing. The second rises to
    // 1500 and reports it. The third goes from a negative balance to the largest 32-bit int, which
    // must be stored without overflowing.
    for (Case c : {Case{1200, 500, 1200, false}, Case{1200, 1500, 1500, true},
                   Case{-100, 2147483647, 2147483647, true}}) {
        SetUp();
        sent.clear();
        prefs().SetInt("coins", c.local);
        prefs().SetInt("gems", 10);
        // The server's 3 gems are below the local 10 in all three cases, so gems must stay at 10
        // whatever the coins do.
        LogIn(c.server, 3);
        EXPECT_EQ(CoinsAndGemsBank::GetCoins(), c.after) << c.server;
        EXPECT_EQ(CoinsAndGemsBank::GetGems(), 10);
        // The last coin write to go out carries the raised balance.
        std::optional<std::size_t> last;
        // Answering one write can release another that was waiting, so the loop goes on until none
        // is open and last holds the final one.
        while (!Open("UpdateCoins").empty()) {
            last = Open("UpdateCoins")[0];
            Answer(*last, R"({"status":"success"})");
        }
        ASSERT_EQ(last.has_value(), c.sent) << c.server;
        if (c.sent) {
            EXPECT_NE(Url(*last).find("&game_id=9&coins=" + std::to_string(c.after)),
                      std::string::npos);
            EXPECT_EQ(Header(*last), "Bearer tok-1");
        }
        // The framework calls TearDown again after the test body, so it has to withstand being run
        // twice.
        TearDown();
    }
}

TEST_F(Identity, BalanceWritesWaitForTheGameRecordAndEndWithTheNewestValue) {
    prefs().SetInt("coins", 1000);
    id().LoginAsGuest();
    AnswerOnly("RegisterUser.php", Registered());
    CoinsAndGemsBank::AddCoins(50);
    EXPECT_TRUE(Open("UpdateCoins").empty());  // no game record yet
    AnswerOnly("GetUserData.php", Stats(0, 0));
    // The balance change was held back while the game id was unknown. The statistics reply
    // supplies the id and releases one write with 1000 + 50 = 1050.
    ASSERT_EQ(Open("UpdateCoins").size(), 1u);
    EXPECT_NE(Url(Open("UpdateCoins")[0]).find("coins=1050"), std::string::npos);

    // While one write is in flight, later ones wait, and only the newest goes next.
    CoinsAndGemsBank::AddCoins(10);
    // The balance goes from 1050 to 1060 and then to 560 while the write of 1050 is still open.
    // The 1060 is never sent, because the waiting place keeps only the latest figure.
    CoinsAndGemsBank::RemoveCoins(500);
    ASSERT_EQ(Open("UpdateCoins").size(), 1u);
    Answer(Open("UpdateCoins")[0], "", 0);      // a failed write is not retried...
    ASSERT_EQ(Open("UpdateCoins").size(), 1u);  // ...but the waiting one goes
    EXPECT_NE(Url(Open("UpdateCoins")[0]).find("coins=560"), std::string::npos);
    Answer(Open("UpdateCoins")[0], R"({"status":"success"})");
    EXPECT_TRUE(Open("UpdateCoins").empty());
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 560);
}

TEST_F(Identity, CounterUpdatesStoreRaiseAndSend) {
    LogIn();
    id().kills_online = 4;
    int ready = 0;
    id().AddOnUserStatsReady([&] { ++ready; });
    // Adding the handler already raised the event, as the login brought statistics. The reset
    // leaves only the call made by the update to be counted.
    ready = 0;
    id().UpdateOnlineKills();
    EXPECT_EQ(prefs().GetInt("kills_online"), 5);
    EXPECT_EQ(ready, 1);
    ASSERT_EQ(Open("UpdateOnlineKills").size(), 1u);
    EXPECT_NE(Url(Open("UpdateOnlineKills")[0])
                  .find("action=UpdateOnlineKills&user_id=12&game_id=9&kills_online=5"),
              std::string::npos);
}

TEST_F(Identity, NameAndAvatarChangeLocallyOnlyWhenTheBackendTookThem) {
    LogIn();
    int pics = 0;
    id().AddOnUserPicFetched([&] { ++pics; });
    // Clears the call that came from adding the handler, so pics counts only avatar changes from
    // here on.
    pics = 0;

    id().UpdateUserDisplayName("Ann & Bob");
    // A refusal must leave the name untouched both in memory and in the preferences, or this
    // machine and the server would show different names.
    AnswerOnly("UpdateDisplayName", R"({"status":"unauthorized"})", 401);
    EXPECT_EQ(id().displayName, "Guest4711");
    EXPECT_EQ(prefs().GetString("displayName"), "Guest4711");
    EXPECT_TRUE(logs.Contains("refused this player's secret"));

    id().UpdateUserDisplayName("Ann & Bob");
    EXPECT_NE(Url(Open("UpdateDisplayName")[0]).find("nick_name=Ann%20%26%20Bob"),
              std::string::npos);
    AnswerOnly("UpdateDisplayName", R"({"status":"success"})");
    EXPECT_EQ(prefs().GetString("displayName"), "Ann & Bob");

    id().UpdateUserDisplayName(std::string(40, 'x'));  // refused before any request
    EXPECT_TRUE(Open("UpdateDisplayName").empty());

    id().UpdateUserAvatar(7);
    // The connection failed, so avatar 3 stays and no picture event is raised. The same choice
    // made again below succeeds, and 7 becomes the two-digit 07 in the picture path.
    AnswerOnly("UpdateAvatar", "", 0);
    EXPECT_EQ(id().avatarID, 3);
    EXPECT_EQ(pics, 0);
    id().UpdateUserAvatar(7);
    AnswerOnly("UpdateAvatar", R"({"status":"success"})");
    EXPECT_EQ(prefs().GetInt("avatarID"), 7);
    EXPECT_EQ(id().displayPicture, "avatars/avatar_07.png");
    EXPECT_EQ(pics, 1);
}

TEST_F(Identity, ResumingAStoredLogin) {
    struct Case {
        int userID, gameId;
        bool loggedIn, reads;
    };
    // Without a user id nothing is resumed. With one, the login is taken up and the room service
    // is connected, and the statistics are read only when the game id is still missing.
    for (Case c : {Case{0, 0, false, false}, Case{12, 0, true, true}, Case{12, 9, true, false}}) {
        SetUp();
        sent.clear();
        connects = 0;
        id().userID = c.userID;
        id().game_id = c.gameId;
        id().OnInitComplete();
        EXPECT_EQ(id().loginStatus == LoginStatus::LoggedIn, c.loggedIn) << c.userID;
        EXPECT_EQ(connects, c.loggedIn ? 1 : 0);
        EXPECT_EQ(Open("GetUserData").size(), c.reads ? 1u : 0u);
        TearDown();
    }
}

TEST_F(Identity, AFreshRoomTicketLogsInAgainOnlyWhenTheRoomServiceIsNotReady) {
    bool ready = false;
    id().roomServiceReady = [&] { return ready; };
    LogIn();
    struct Case {
        const char* ticket;
        bool ready;
        int connects;  // new login attempts
    };
    // The stored ticket had expired and was refused: the statistics' new one is used at
    // once. The same ticket again, or a service already logged in, changes nothing.
    for (Case c :
         {Case{"ticket-2", false, 1}, Case{"ticket-2", false, 0}, Case{"ticket-3", true, 0}}) {
        ready = c.ready;
        // The login has already raised the counter, so each case compares against the value it
        // started from.
        const int before = connects;
        id().ReadStatsFromServer();
        // The field is inserted at position 1, just after the opening brace, so the reply begins
        // {"room_ticket":"ticket-2","status": and the rest of the statistics stays as it was.
        AnswerOnly("GetUserData.php",
                   Stats(0, 0).insert(1, std::string(R"("room_ticket":")") + c.ticket + "\","));
        EXPECT_EQ(connects - before, c.connects) << c.ticket << " ready " << c.ready;
        EXPECT_EQ(id().roomTicket, c.ticket);
    }
}

TEST_F(Identity, ASpentBalanceTheServerNeverHeardOfIsNotHandedBackByTheNextRun) {
    struct Case {
        long writeStatus;  // the stake's write: 0 lost with the connection, 200 arrived
        int after;         // the balance once the next run has read the server's 3000
    };
    // Both cases leave 3000 - 2000 = 1000 locally. If the write was lost, the server's 3000 is
    // stale and must not refund the stake. If it arrived, 3000 is newer and is taken.
    for (Case c : {Case{0, 1000}, Case{200, 3000}}) {
        SetUp();
        sent.clear();
        prefs().SetInt("coins", 3000);
        // The local and server balances are equal, so the login causes no coin write and the one
        // found below must be the stake's.
        LogIn(3000, 0);
        CoinsAndGemsBank::RemoveCoins(2000);  // the stake of an online match
        ASSERT_EQ(Open("UpdateCoins").size(), 1u);
        Answer(Open("UpdateCoins")[0], c.writeStatus == 0 ? "" : R"({"status":"success"})",
               c.writeStatus);
        // The next run: the server still holds 3000 when the write was lost, and, when it
        // arrived, a figure raised elsewhere that this machine takes.
        StartRun();
        // The user id comes back from the store, so this run can read statistics without
        // registering again.
        id().ReadStatsFromServer();
        AnswerOnly("GetUserData.php", Stats(3000, 0));
        EXPECT_EQ(CoinsAndGemsBank::GetCoins(), c.after) << c.writeStatus;
        if (c.writeStatus == 0) {
            ASSERT_EQ(Open("UpdateCoins").size(), 1u) << "the local balance is sent instead";
            EXPECT_NE(Url(Open("UpdateCoins")[0]).find("coins=1000"), std::string::npos);
        }
        TearDown();
    }
}

}  // namespace
}  // namespace game
