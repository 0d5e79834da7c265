// The waiting room over the match screen: the opponent slots by player count, the prize
// line, the one start of the match, made-up opponents, the random search's count-down and
// the way from the home screen through a whole match and back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "game/account/UserLoginController.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/match/GameOver.h"
#include "game/match/LudoDice.h"
#include "game/match/Player.h"
#include "game/online/OpponentPhoto.h"
#include "game/online/ShareUtility.h"
#include "game/setup/CoinShower.h"
#include "game/setup/CreateRoom.h"
#include "game/shell/TextExt.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

using testing::ShellTestWorld;

// Drives the "play" scene in a headless world stepped by simulated time, and reads the result back
// from labels, sprites and statics found by object path. The match configuration sits in
// PlayersManager's static fields: building a ShellTestWorld resets them, so a test makes its world
// first, then sets the fields, then loads the scene that reads them. From there the opponent slots
// announce themselves, CreateRoom counts them down, the board replaces the waiting room and the
// seats copy what the slots showed. The checks in between rely on the simulated seconds adding up,
// so changing one step shifts the later ones. The Journey tests reach the same scene through taps
// on the home screen.
void ConfigureComputerGame(int players) {
    PlayersManager::gameType = GameType::VSComputer;
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = static_cast<std::uint8_t>(players);
    PlayersManager::entryFee = 0;
}

// Tells two states apart that both lack a name: "<hidden>" means the slot is not shown, because
// Find passes over inactive objects, while an empty string means a visible slot that has not
// announced its opponent yet.
std::string SlotName(ShellTestWorld& w, int slot) {
    engine::GameObject* o = w.tw().Find("WaitingRoom/Opponent" + std::to_string(slot) + "/Name");
    return o == nullptr ? "<hidden>" : o->GetComponent<engine::ui::Text>()->text;
}

// The board is part of the same scene as the waiting room and stays inactive until the match
// starts, so finding "Play" at all means that it is showing.
bool BoardShown(ShellTestWorld& w) {
    return w.tw().Find("Play") != nullptr;
}

TEST(WaitingRoom, SlotsBeyondThePlayerCountAreHiddenAndTheMatchStartsOnce) {
    // Each player count gets a world of its own, so no configuration or waiting room is carried
    // from one round to the next.
    for (int players : {2, 3, 4}) {
        ShellTestWorld w(static_cast<std::uint64_t>(players));
        ConfigureComputerGame(players);
        w.tw().LoadScene("play");
        w.tw().Frames(1);
        for (int slot = 1; slot <= 3; ++slot) {
            // The local player has no opponent slot, so one slot fewer than the player count is
            // visible: 2 players show slot 1, 4 players show slots 1 to 3.
            const bool visible = slot <= players - 1;
            EXPECT_EQ(w.tw().Find("WaitingRoom/Opponent" + std::to_string(slot)) != nullptr,
                      visible)
                << players << " players, slot " << slot;
        }
        EXPECT_FALSE(BoardShown(w));
        CreateRoom* room = CreateRoom::Instance();
        ASSERT_NE(room, nullptr);
        // Counts the opponents still to be announced, not the players: 1, 2 and 3 for the three
        // rounds.
        EXPECT_EQ(room->remainingPlayers, players - 1);
        // Every visible slot announces itself between 0.5 and 1 s.
        w.tw().Seconds(0.45f);
        // One frame plus 0.45 s is still short of the earliest announcement at 0.5 s; the next 0.6
        // s goes past the latest one at 1 s.
        EXPECT_EQ(SlotName(w, 1), "");
        w.tw().Seconds(0.6f);
        for (int slot = 1; slot < players; ++slot) EXPECT_EQ(SlotName(w, slot), "Computer");
        EXPECT_EQ(room->remainingPlayers, 0);
        // Reaching zero does not open the board at once. The start animation runs first, and two
        // more seconds are enough for it.
        EXPECT_FALSE(BoardShown(w));
        w.tw().Seconds(2);
        EXPECT_TRUE(BoardShown(w));
        EXPECT_TRUE(room->activated);
        // Further starts change nothing.
        room->ShowCoinsBox();
        // Both calls are other ways into the start. With activated already set they must not begin
        // a second match, which the seat count at the end would show.
        room->StartPrivateGame();
        w.tw().Seconds(3);
        // The room is destroyed by now, so the pointer taken above must not be used from here on.
        EXPECT_EQ(CreateRoom::Instance(), nullptr)
            << "the waiting room goes a second after the start";
        ASSERT_NE(PlayersManager::defaultManager(), nullptr);
        EXPECT_EQ(PlayersManager::defaultManager()->activePlayers.size(),
                  static_cast<std::size_t>(players));
    }
}

TEST(WaitingRoom, FreeMatchHidesTheRewardLineAndChargesNothing) {
    ShellTestWorld w;
    w.prefs().SetInt("coins", 700);
    ConfigureComputerGame(2);
    // This is a static and could still hold the value an earlier test left, so it is put into a
    // known state before the scene loads.
    CoinShower::StarAnimation = false;
    w.tw().LoadScene("play");
    w.tw().Frames(1);
    // With an entry fee of 0 there is nothing to win, so the whole prize line is inactive rather
    // than showing a zero.
    EXPECT_EQ(w.tw().Find("WaitingRoom/PrizeLine"), nullptr);
    w.tw().Seconds(1.1f);
    // By 1.1 s the single opponent has been announced and the start animation is running; a match
    // with a fee would have coins here.
    EXPECT_NE(w.tw().Find("WaitingRoom/DiceAnimation"), nullptr) << "dice instead of coins";
    w.tw().Seconds(2);
    EXPECT_TRUE(BoardShown(w));
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 700);
    EXPECT_EQ(PlayersManager::prize, 0);
}

// Pass and play for three named people.
void ConfigurePassAndPlay() {
    // Has to come first: it sets the type to VSComputer and vsComputer to true, which the next
    // lines override. Its isMultiplayer of false, three players and fee of 0 are kept.
    ConfigureComputerGame(3);
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    PlayersManager::vsComputer = false;
    PlayersManager::name_player1 = "Ann";
    PlayersManager::name_player2 = "Ben";
    PlayersManager::name_player3 = "Cleo";
}

TEST(WaitingRoom, OfflineOpponentsTakeTheTypedNames) {
    ShellTestWorld w;
    ConfigurePassAndPlay();
    w.tw().LoadScene("play");
    w.tw().Seconds(1.1f);
    // The typed names shift by one: name_player1 goes to the local player's own label,
    // name_player2 to slot 1 and name_player3 to slot 2.
    EXPECT_EQ(w.tw().Find("WaitingRoom/MyName")->GetComponent<engine::ui::Text>()->text, "Ann");
    EXPECT_EQ(SlotName(w, 1), "Ben");
    EXPECT_EQ(SlotName(w, 2), "Cleo");
    EXPECT_EQ(SlotName(w, 3), "<hidden>");
}

// Pass and play: every seat is a person, shown with a face rather than the computer's
// picture, and keeps the name and face of its waiting-room slot on the board.
TEST(WaitingRoom, PassAndPlaySeatsKeepTheirSlotsNamesAndFaces) {
    ShellTestWorld w;
    ConfigurePassAndPlay();
    w.tw().LoadScene("play");
    MatchPhotosController* photos = w.world().FindObjectOfType<MatchPhotosController>();
    ASSERT_NE(photos, nullptr);
    w.tw().Seconds(1.1f);
    const std::string ownPicture =
        w.tw().Find("WaitingRoom/MyPhoto")->GetComponent<engine::ui::Image>()->sprite;
    // Starts with the local player's picture, so the set reaches 3 only if both opponents differ
    // from it and from each other.
    std::set<std::string> faces{ownPicture};
    std::vector<std::string> slotPictures;
    for (OpponentPhoto* slot : photos->photos) {
        // With three players the third slot is hidden. Skipping it leaves two entries in
        // slotPictures, which the seat check below indexes by id.
        if (!slot->shown()) continue;
        slotPictures.push_back(slot->profilePhoto->sprite);
        EXPECT_NE(slot->profilePhoto->sprite, kComputerSprite);
        faces.insert(slot->profilePhoto->sprite);
    }
    EXPECT_EQ(faces.size(), 3u) << "each person has a face of their own";
    ASSERT_TRUE(w.tw().RunUntil([&] { return BoardShown(w); }, 5));
    // The board being visible is not enough: the seats get another second to take over names and
    // pictures.
    w.tw().Seconds(1);
    const char* names[] = {"Ann", "Ben", "Cleo"};
    for (Player* seat : PlayersManager::defaultManager()->activePlayers) {
        // Player ids are decimal text starting at "1" for the local player. Seat "2" therefore
        // matches names[1] and slotPictures[0], and seat "3" matches names[2] and slotPictures[1].
        const int id = std::stoi(seat->playerID);
        SCOPED_TRACE(id);
        EXPECT_EQ(seat->myDice->playerName->text, names[id - 1]);
        EXPECT_EQ(seat->myDice->playerPhoto->sprite,
                  id == 1 ? ownPicture : slotPictures[static_cast<std::size_t>(id - 2)]);
    }
}

// A name wider than its plate is shortened with "..." where it is drawn, never cut silently.
TEST(WaitingRoom, LongNamesAreShortenedWithAnEllipsis) {
    ShellTestWorld w;
    ConfigurePassAndPlay();
    // Replaces the short "Ben" before the scene loads, since the slot takes its name from this
    // field.
    PlayersManager::name_player2 = "Bartholomew Alexander";
    w.tw().LoadScene("play");
    w.tw().Seconds(1.1f);
    engine::NullPainter painter;
    // The shortened form is worked out while drawing, so this tick is handed a painter before
    // updatedText is read.
    w.world().Tick(w.tw().frameSeconds(), &painter);
    auto* name = dynamic_cast<TextExt*>(
        w.tw().Find("WaitingRoom/Opponent1/Name")->GetComponent<engine::ui::Text>());
    ASSERT_NE(name, nullptr);
    // The full name stays in text; only updatedText, the form that is drawn, is cut.
    EXPECT_EQ(name->text, "Bartholomew Alexander");
    // At least one letter must remain before the three dots. The check also keeps the size() - 3
    // below from wrapping around on a shorter string.
    ASSERT_GE(name->updatedText.size(), 4u);
    EXPECT_EQ(name->updatedText.substr(name->updatedText.size() - 3), "...");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // if "Barthol..." were drawn, "Barthol" would have to begin the full name.
    EXPECT_EQ(name->text.rfind(name->updatedText.substr(0, name->updatedText.size() - 3), 0), 0u);
    auto* own =
        dynamic_cast<TextExt*>(w.tw().Find("WaitingRoom/MyName")->GetComponent<engine::ui::Text>());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->updatedText, "");  // "Ann" fits
}

TEST(WaitingRoom, FakeOpponentsGetMadeUpNamesAndTheSeatsTheirIds) {
    ShellTestWorld w(11);
    PlayersManager::gameType = GameType::FakeMultiplayer;
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = 4;
    w.tw().LoadScene("play");
    MatchPhotosController* photos = w.world().FindObjectOfType<MatchPhotosController>();
    ASSERT_NE(photos, nullptr);
    w.tw().Seconds(1.1f);
    // Slot names are checked against this list rather than against fixed names, because the pick
    // depends on the world's seed.
    const auto& names = FakeOpponentNames();
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
        OpponentPhoto& slot = *photos->photos[static_cast<std::size_t>(i)];
        // Slot indexes start at 0 and the local player is "1", so the slots stand for the ids "2",
        // "3" and "4".
        EXPECT_EQ(slot.userID, std::to_string(i + 2));
        const std::string name = slot.nameLabel->text;
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const char* n) {
            return name == n;
        })) << name;
        // Made-up opponents share the first avatar; unlike the people of a pass-and-play match
        // they are not given different faces.
        EXPECT_EQ(slot.profilePhoto->sprite, AvatarSprite(0));
        shown.push_back(name);
    }
    // The seats take the slots' names once the board is up.
    w.tw().Seconds(3);
    PlayersManager* m = PlayersManager::defaultManager();
    ASSERT_NE(m, nullptr);
    for (Player* seat : m->activePlayers) {
        // The local player's seat has no slot to compare with, and its index would come out as -1.
        if (seat->playerID == "1") continue;
        // Reverses the id rule above: seat "4" reads shown[2].
        const int slot = std::stoi(seat->playerID) - 2;
        ASSERT_NE(seat->myDice, nullptr);
        EXPECT_EQ(seat->myDice->playerName->text, shown[static_cast<std::size_t>(slot)])
            << seat->playerID;
    }
}

TEST(WaitingRoom, FakeOpponentsOfOneMatchNeverShareAName) {
    // A clash between random picks would show up under some seeds only, so a range of them is
    // tried, and the trace names the one that fails.
    for (std::uint64_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ShellTestWorld w(seed);
        ConfigureComputerGame(4);
        // Set after the helper, which would otherwise put the type back to VSComputer. The rest of
        // the computer configuration suits a fake match as it is.
        PlayersManager::gameType = GameType::FakeMultiplayer;
        w.tw().LoadScene("play");
        w.tw().Seconds(1.1f);
        std::set<std::string> names;
        for (int slot = 1; slot <= 3; ++slot) names.insert(SlotName(w, slot));
        // A repeated name would collapse in the set and leave fewer than three entries.
        EXPECT_EQ(names.size(), 3u);
        // Without this check, one slot that had not been announced yet would still count as a
        // third distinct name.
        EXPECT_EQ(names.count(""), 0u);
    }
}

TEST(WaitingRoom, MadeUpNameIsDrawnAmongTheFreeOnesCountingEachOnce) {
    // Holds the names already taken in the match. Leaving out both entries of "Omar" makes it the
    // one name still free.
    std::vector<std::string> allButOmar;
    for (const char* n : FakeOpponentNames())
        if (std::string(n) != "Omar") allButOmar.emplace_back(n);
    // Whatever the draw, the one free name comes out; "Omar", listed twice, is one name.
    for (int draw : {0, 1, 57, -3}) {
        int asked = 0;
        // The picker hands the number of free names to the callback and uses its answer as the
        // draw. Draws outside the range, such as 57 or -3 with a count of 1, must still land on a
        // free name.
        EXPECT_EQ(PickFakeOpponentName(allButOmar,
                                       [&](int count) {
                                           asked = count;
                                           return draw;
                                       }),
                  "Omar");
        // The count is 1 although "Omar" stands in the list twice, so a doubled name is no
        // likelier to be picked than another.
        EXPECT_EQ(asked, 1);
    }
    int asked = 0;
    // The comma expression stores the count and then returns 0 as the draw; only the count matters
    // here, so the picked name is dropped.
    PickFakeOpponentName({"Karim"}, [&](int count) { return asked = count, 0; });
    EXPECT_EQ(asked, 56);  // 57 distinct names, one taken
}

TEST(WaitingRoom, ComputerSeatsWearThePictureTheirSlotsShowed) {
    ShellTestWorld w(5);
    ConfigureComputerGame(4);
    w.tw().LoadScene("play");
    MatchPhotosController* photos = w.world().FindObjectOfType<MatchPhotosController>();
    ASSERT_NE(photos, nullptr);
    w.tw().Seconds(1.1f);
    std::vector<std::string> slotPictures;
    // No check for hidden slots is needed: four players fill all three, so the index is the seat's
    // id minus 2.
    for (OpponentPhoto* slot : photos->photos) slotPictures.push_back(slot->profilePhoto->sprite);
    ASSERT_TRUE(w.tw().RunUntil([&] { return BoardShown(w); }, 5));
    w.tw().Seconds(1);
    PlayersManager* m = PlayersManager::defaultManager();
    ASSERT_NE(m, nullptr);
    for (Player* seat : m->activePlayers) {
        SCOPED_TRACE(seat->playerID);
        if (seat->playerID == "1") {
            // The local player is a person even in a computer match and must not get the
            // computer's picture.
            EXPECT_NE(seat->myDice->playerPhoto->sprite, kComputerSprite);
            continue;
        }
        EXPECT_TRUE(seat->isCPU);
        const std::size_t slot = static_cast<std::size_t>(std::stoi(seat->playerID) - 2);
        EXPECT_EQ(slotPictures[slot], kComputerSprite);
        EXPECT_EQ(seat->myDice->playerPhoto->sprite, slotPictures[slot]);
        EXPECT_EQ(seat->myDice->playerName->text, "Computer");
    }
}

TEST(WaitingRoom, MadeUpNamesAreFiftyEightWithOneTwice) {
    const auto& names = FakeOpponentNames();
    std::vector<std::string> sorted;
    for (const char* n : names) {
        // Has to be checked before the entry is measured or copied, since neither strlen nor
        // std::string accepts a null pointer.
        ASSERT_NE(n, nullptr);
        ASSERT_GT(std::strlen(n), 0u);
        sorted.emplace_back(n);
    }
    std::sort(sorted.begin(), sorted.end());
    // std::unique only drops neighbours that are equal, hence the sort before it. The distance
    // from the start to the end it returns is the number of distinct names.
    const auto distinct = std::unique(sorted.begin(), sorted.end()) - sorted.begin();
    EXPECT_EQ(distinct, 57);
}

TEST(WaitingRoom, RandomSearchThatFindsNobodyTurnsIntoAFakeMatchAfterTheCountDown) {
    ShellTestWorld w;
    // Enough to pay the fee of 2000 and leave a remainder of 3000, so a fee taken twice or not at
    // all would show at the end.
    w.prefs().SetInt("coins", 5000);
    PlayersManager::gameType = GameType::OnlineMultiplayer;
    PlayersManager::isMultiplayer = true;
    PlayersManager::vsComputer = false;
    PlayersManager::numberOfPlayers = 2;
    PlayersManager::entryFee = 2000;
    w.tw().LoadScene("play");
    CreateRoom* room = CreateRoom::Instance();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->timeOut, 20);
    w.tw().Frames(1);
    // Before anyone has joined, the line shows just the player's own stake.
    EXPECT_EQ(w.tw().Find("WaitingRoom/PrizeLine/Reward")->GetComponent<engine::ui::Text>()->text,
              "2000");
    w.tw().Seconds(1.01f);
    EXPECT_EQ(room->waitingLabel->text, "Connecting.");
    w.tw().Seconds(18);
    // About 19 s have passed of the 20 s count-down, so the search must still be running; the next
    // second takes it over the end.
    EXPECT_EQ(PlayersManager::gameType, GameType::OnlineMultiplayer);
    w.tw().Seconds(1);
    EXPECT_EQ(PlayersManager::gameType, GameType::FakeMultiplayer);
    // The type alone is not enough: the flags have to change with it, so that the seat nobody took
    // is played by the computer.
    EXPECT_FALSE(PlayersManager::isMultiplayer);
    EXPECT_TRUE(PlayersManager::vsComputer);
    w.tw().Seconds(1.1f);
    // The replacement opponent has been announced and adds a stake of its own: 2 players times
    // 2000.
    EXPECT_EQ(PlayersManager::prize, 4000);
    w.tw().Seconds(2.1f);
    EXPECT_TRUE(BoardShown(w));
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 3000) << "the entry fee is taken once";
    EXPECT_EQ(PlayersManager::prize, 4000);
}

TEST(WaitingRoom, PrivateRoomWithoutServiceShowsTheErrorAndLeavesHome) {
    ShellTestWorld w;
    PlayersManager::gameType = GameType::CreatePrivateMultiplayer;
    PlayersManager::isMultiplayer = true;
    PlayersManager::vsComputer = false;
    PlayersManager::numberOfPlayers = 4;
    PlayersManager::entryFee = 2000;
    w.tw().LoadScene("play");
    w.tw().Frames(1);
    // The world starts with no room service installed. A private room cannot be filled with
    // made-up opponents, so the dialog comes up within the first frame instead of a count-down.
    ASSERT_NE(w.tw().Find("WaitingRoom/ErrorDialog"), nullptr);
    EXPECT_EQ(CreateRoom::Instance()->errorLabel->text, MultiplayerController::NotReadyText());
    ASSERT_TRUE(w.tw().Tap("WaitingRoom/ErrorDialog/Card/Home"));
    // The tap only asks for the change of scene; the frames after it carry it out.
    w.tw().Frames(2);
    EXPECT_EQ(w.world().sceneName(), "home");
}

TEST(WaitingRoom, ErrorDialogsWayToAComputerMatchKeepsTypeAndFee) {
    ShellTestWorld w;
    PlayersManager::gameType = GameType::JoinPrivateMultiplayer;
    PlayersManager::isMultiplayer = true;
    PlayersManager::vsComputer = false;
    PlayersManager::numberOfPlayers = 4;
    PlayersManager::entryFee = 5000;
    w.tw().LoadScene("play");
    w.tw().Frames(1);
    ASSERT_TRUE(w.tw().Tap("WaitingRoom/ErrorDialog/Card/VsComputer"));
    EXPECT_FALSE(PlayersManager::isMultiplayer);
    EXPECT_TRUE(PlayersManager::vsComputer);
    // Drops from 4 to 2, so the player meets one computer opponent whatever size the private room
    // had.
    EXPECT_EQ(PlayersManager::numberOfPlayers, 2);
    // The type still names a private room, so code that must know whether this is a computer match
    // has to look at the two flags instead.
    EXPECT_EQ(PlayersManager::gameType, GameType::JoinPrivateMultiplayer);
    EXPECT_EQ(PlayersManager::entryFee, 5000);
    w.tw().Frames(2);
    // The play scene is loaded again, which gives the new configuration a fresh waiting room.
    EXPECT_EQ(w.world().sceneName(), "play");
}

TEST(WaitingRoom, RoomPlayersTakeTheFirstFreeSlotsAndTheCountDownFakesTheRest) {
    ShellTestWorld w;
    testing::FakeRoomService service;
    service.connected = service.ready = true;
    MultiplayerController::SetInstance(&service);
    // PlaceRoomPlayer compares against this id to recognise the local player, so it is set before
    // anyone is placed.
    UserLoginController::Instance().userIdentifier = "me";
    PlayersManager::gameType = GameType::OnlineMultiplayer;
    PlayersManager::isMultiplayer = true;
    PlayersManager::vsComputer = false;
    PlayersManager::numberOfPlayers = 4;
    PlayersManager::entryFee = 2000;
    w.prefs().SetInt("coins", 10000);
    w.tw().LoadScene("play");
    w.tw().Frames(1);
    MatchPhotosController* photos = w.world().FindObjectOfType<MatchPhotosController>();
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->PlaceRoomPlayer("me", 1, 3), nullptr) << "never the local player";
    // The arguments are the user id, the actor number that gives "Player #2", and the avatar
    // index. The result is the slot taken, or null when nobody was placed.
    EXPECT_EQ(photos->PlaceRoomPlayer("u2", 2, 5), photos->photos[0]);
    EXPECT_EQ(photos->PlaceRoomPlayer("u2", 2, 5), nullptr) << "never twice";
    EXPECT_EQ(photos->PlaceRoomPlayer("u3", 3, -4), photos->photos[1]);
    w.tw().Seconds(0.3f);
    EXPECT_EQ(photos->photos[0]->nameLabel->text, "Player #2");
    EXPECT_EQ(photos->photos[0]->profilePhoto->sprite, AvatarSprite(5));
    EXPECT_EQ(photos->photos[1]->profilePhoto->sprite, AvatarSprite(0))
        << "negative index: avatar 0";
    CreateRoom* room = CreateRoom::Instance();
    // Three opponents were expected and two have arrived.
    EXPECT_EQ(room->remainingPlayers, 1);
    // The player's own stake and those of the two arrivals: 3 times 2000.
    EXPECT_EQ(room->prize, 6000);
    EXPECT_FALSE(room->activated);

    // Nobody else comes: every visible slot, the filled ones too, gets a made-up opponent,
    // and the second one counted starts the match; the third count is ignored.
    w.tw().Seconds(20);
    EXPECT_EQ(PlayersManager::gameType, GameType::FakeMultiplayer);
    w.tw().Seconds(1.1f);
    // All three visible slots are counted again on top of the one still open: 1 - 3 = -2. The
    // counter may go below zero, so a start must not depend on finding exactly 0.
    EXPECT_EQ(room->remainingPlayers, -2);
    // Stays at four stakes of 2000 even though more announcements than players were counted.
    EXPECT_EQ(room->prize, 8000);
    w.tw().Seconds(2.1f);
    EXPECT_TRUE(BoardShown(w));
    // These are the 10000 coins less one fee of 2000; that the prize is also 8000 is a coincidence
    // of the numbers chosen.
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 8000);
    EXPECT_EQ(PlayersManager::prize, 8000);
    // The login controller is a singleton that outlives this world, so the id would otherwise
    // reach the tests that follow.
    UserLoginController::Instance().userIdentifier.clear();
}

// Opens the waiting room of a private room this player creates for `players`, with a room
// service that is connected and ready.
void OpenCreatedRoom(ShellTestWorld& w, testing::FakeRoomService& service, int players) {
    // Done before the scene loads, so that the waiting room finds a ready service and creates its
    // room instead of opening the error dialog.
    service.connected = service.ready = true;
    MultiplayerController::SetInstance(&service);
    PlayersManager::gameType = GameType::CreatePrivateMultiplayer;
    PlayersManager::isMultiplayer = true;
    PlayersManager::vsComputer = false;
    PlayersManager::numberOfPlayers = static_cast<std::uint8_t>(players);
    w.tw().LoadScene("play");
    w.tw().Frames(2);
}

// Copying the room code and sharing it each say so on the screen for a few seconds; neither
// works before the code is known, and an app the device lacks keeps its button off.
TEST(WaitingRoom, CopyingAndSharingTheRoomCodeAreConfirmed) {
    for (const char* code : {"", "1234563"}) {
        ShellTestWorld w;
        testing::FakeRoomService service;
        service.createdCode = code;
        // Only Messenger's app is on the device, which makes WhatsApp the case of a missing app in
        // both rounds.
        w.platform->installedApps = {"com.facebook.orca"};
        engine::GameObject& sharing = w.world().CreateObject("ShareUtility");
        // OpenCreatedRoom loads a scene afterwards, and that would otherwise destroy the object
        // the share buttons need.
        w.world().DontDestroyOnLoad(sharing);
        sharing.AddComponent<ShareUtility>();
        OpenCreatedRoom(w, service, 2);
        auto message = [&] {
            engine::GameObject* toast = w.tw().Find("WaitingRoom/Toast/Message");
            return toast == nullptr ? std::string("<none>")
                                    : toast->GetComponent<engine::ui::Text>()->text;
        };
        auto button = [&](const std::string& name) {
            return w.tw()
                .Find("WaitingRoom/PrivateRoom/" + name)
                ->GetComponent<engine::ui::Button>();
        };
        auto marked = [&](const std::string& name) {
            return w.tw().Find("WaitingRoom/PrivateRoom/" + name + "/Unavailable") != nullptr;
        };
        // Without a createdCode the fake service returns before reporting a room, so the panel
        // stays in its waiting state.
        if (std::string(code).empty()) {
            EXPECT_EQ(w.tw()
                          .Find("WaitingRoom/PrivateRoom/RoomId")
                          ->GetComponent<engine::ui::Text>()
                          ->text,
                      "Fetching..");
            for (const char* b : {"Copy", "Share", "WhatsApp", "Messenger"})
                EXPECT_FALSE(button(b)->interactable()) << b;
            // The lock depends on the app being installed and not on the code, so it already shows
            // at this point.
            EXPECT_TRUE(marked("WhatsApp"));
            EXPECT_FALSE(marked("Messenger")) << "installed: no lock before the code is known";
            continue;
        }
        EXPECT_TRUE(button("Share")->interactable());
        EXPECT_FALSE(button("WhatsApp")->interactable());
        EXPECT_TRUE(marked("WhatsApp"));
        EXPECT_TRUE(button("Messenger")->interactable());
        EXPECT_FALSE(marked("Messenger"));
        EXPECT_EQ(message(), "<none>");
        ASSERT_TRUE(w.tw().Tap("WaitingRoom/PrivateRoom/Copy"));
        EXPECT_EQ(message(), "Room code copied");
        EXPECT_EQ(w.platform->GetClipboardText(), code);
        w.tw().Seconds(3.6f);
        EXPECT_EQ(message(), "<none>");
        ASSERT_TRUE(w.tw().Tap("WaitingRoom/PrivateRoom/Share"));
        EXPECT_EQ(message(), "Room code shared: your friends can join with it");
        w.tw().Frames(1);  // the request ends once the app has the focus again
        ASSERT_TRUE(w.tw().Tap("WaitingRoom/PrivateRoom/Messenger"));
        // One entry for each of the two share taps; copying goes to the clipboard and adds none.
        ASSERT_EQ(w.platform->shares.size(), 2u);
        EXPECT_EQ(w.platform->shares[0].message, "Hi there, join me in Quorlan \nRoom ID: 1234563");
        EXPECT_EQ(w.platform->shares[0].subject, "Quorlan");
        EXPECT_EQ(w.platform->shares[0].chooserTitle, "Share Room ID");
        // An empty target leaves the choice of app to the system's chooser, while the Messenger
        // button names its app directly.
        EXPECT_EQ(w.platform->shares[0].targetApp, "");
        EXPECT_EQ(w.platform->shares[1].targetApp, "com.facebook.orca");
        // Asked for directly, because the WhatsApp button is off in this test. Its message puts
        // asterisks around the code, which WhatsApp shows as bold.
        EXPECT_EQ(RoomShareMessage("1234563", ShareType::WhatsApp),
                  "Hi there, join me in Quorlan \nRoom ID: *1234563*");
    }
}

TEST(WaitingRoom, PrivateRoomShowsStartFromTwoPlayersAndWaitsAgainWhenTheFriendLeaves) {
    ShellTestWorld w;
    testing::FakeRoomService service;
    OpenCreatedRoom(w, service, 4);
    EXPECT_NE(w.tw().Find("WaitingRoom/PrivateRoom"), nullptr);
    EXPECT_EQ(w.tw().Find("WaitingRoom/Start"), nullptr);
    MatchPhotosController* photos = w.world().FindObjectOfType<MatchPhotosController>();
    // The fake service announces no arrivals, so the test does both halves by hand: the member
    // list the room looks at and the slot the friend takes.
    service.members = {{"me", 1, 0, 0}, {"u2", 2, 4, 0}};
    photos->PlaceRoomPlayer("u2", 2, 4);
    w.tw().Seconds(0.3f);
    EXPECT_NE(w.tw().Find("WaitingRoom/Start"), nullptr);
    CreateRoom* room = CreateRoom::Instance();
    EXPECT_EQ(room->remainingPlayers, 2);

    // Only the member list changes. Within a frame the room notices that the occupant of the slot
    // is no longer on it, frees the slot and counts up from 2 to 3.
    service.members.pop_back();
    w.tw().Frames(1);
    EXPECT_EQ(w.tw().Find("WaitingRoom/Start"), nullptr);
    EXPECT_EQ(room->remainingPlayers, 3);
    for (OpponentPhoto* slot : photos->photos) {
        EXPECT_TRUE(slot->free());
        EXPECT_EQ(slot->nameLabel->text, "");
    }
    // A free slot goes by its seat id again: index 2 is "4".
    EXPECT_EQ(photos->photos[2]->userID, "4");

    service.members.push_back({"u5", 3, 1, 0});
    photos->PlaceRoomPlayer("u5", 3, 1);
    w.tw().Seconds(0.3f);
    ASSERT_TRUE(w.tw().Tap("WaitingRoom/Start"));
    // Starting early shrinks the match from the four seats asked for to the two people present,
    // and the unused slots disappear.
    EXPECT_EQ(PlayersManager::numberOfPlayers, 2);
    EXPECT_EQ(w.tw().Find("WaitingRoom/Opponent2"), nullptr);
    w.tw().Seconds(2.1f);
    EXPECT_TRUE(BoardShown(w));
}

TEST(WaitingRoom, LeavingOrRetryingBeforeTheStartChargesNothing) {
    struct Case {
        const char* button;
        const char* scene;
    };
    for (Case c :
         {Case{"WaitingRoom/Cancel", "home"}, Case{"WaitingRoom/ErrorDialog/Card/Retry", "play"}}) {
        ShellTestWorld w;
        w.prefs().SetInt("coins", 9000);
        PlayersManager::gameType = GameType::JoinPrivateMultiplayer;
        PlayersManager::isMultiplayer = true;
        PlayersManager::vsComputer = false;
        PlayersManager::numberOfPlayers = 4;
        PlayersManager::entryFee = 5000;
        w.tw().LoadScene("play");
        w.tw().Frames(1);
        // Without a service the error dialog opens in both rounds. It is put away for this one so
        // that the tap can reach the Cancel button.
        if (std::string(c.button) == "WaitingRoom/Cancel")
            w.tw().Find("WaitingRoom/ErrorDialog")->SetActive(false);
        ASSERT_TRUE(w.tw().Tap(c.button)) << c.button;
        w.tw().Frames(2);
        EXPECT_EQ(w.world().sceneName(), c.scene);
        EXPECT_EQ(PlayersManager::gameType, GameType::JoinPrivateMultiplayer);
        // The fee belongs to the start of the match, so leaving the room before that keeps the
        // full 9000.
        EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 9000);
    }
}

TEST(LobbyStatus, ShowsUpToTwentyLinesThenStartsAgainAndHidesOnLeave) {
    ShellTestWorld w;
    EventListener& lobby = EventListener::Create(w.world());
    w.tw().Frames(1);
    EXPECT_EQ(MultiplayerController::Instance().lobbyListener, &lobby);
    EXPECT_FALSE(lobby.dialog->activeSelf());
    // Fills the dialog exactly to its limit; the line after these empties it and counts from 1
    // again.
    for (int i = 1; i <= 20; ++i) lobby.SetLobbyStatusMessage("line " + std::to_string(i));
    EXPECT_TRUE(lobby.dialog->activeSelf());
    EXPECT_EQ(lobby.msgNo, 20);
    lobby.SetLobbyStatusMessage("line 21");
    EXPECT_EQ(lobby.msgNo, 1);
    // Each message is put after a line break, so the first one has a break before it too.
    EXPECT_EQ(lobby.textLabel->text, "\nline 21");
    MultiplayerController::Instance().LeaveGame();
    EXPECT_FALSE(lobby.dialog->activeSelf());
    EXPECT_EQ(lobby.textLabel->text, "");
    // It outlives screen changes, and a second creation finds the first.
    w.tw().LoadScene("home");
    EXPECT_EQ(&EventListener::Create(w.world()), &lobby);
}

TEST(Journey, HomeToAComputerMatchAndBack) {
    ShellTestWorld w(3);
    w.prefs().SetInt("NewUser", 1);
    w.tw().LoadScene("startup");
    w.tw().Seconds(9.2f);
    ASSERT_EQ(w.world().sceneName(), "home");
    ASSERT_TRUE(w.tw().Tap("Home/Modes/VsComputer"));
    w.tw().Seconds(0.6f);
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/OK"));
    w.tw().Seconds(1.6f);
    ASSERT_EQ(w.world().sceneName(), "play");
    ASSERT_TRUE(w.tw().RunUntil([&] { return BoardShown(w); }, 5));
    // Idle seats are played by the computer after their timers, so the match ends alone.
    const bool ended =
        w.tw().RunUntil([&] { return w.tw().Find("Play/GameOver") != nullptr; }, 7200);
    // The limit is two hours of simulated time. The seed is printed because it fixes the dice, so
    // a match that does not end can be played again.
    ASSERT_TRUE(ended) << "seed " << w.tw().seed();
    ASSERT_TRUE(w.tw().Tap("Play/GameOver/Home"));
    w.tw().Frames(2);
    EXPECT_EQ(w.world().sceneName(), "home");
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1000) << "a free match pays nothing and costs nothing";
}

TEST(Journey, OfflineMatchForThreeWithTypedNames) {
    ShellTestWorld w(5);
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    ASSERT_TRUE(w.tw().Tap("Home/Modes/Offline"));
    w.tw().Seconds(0.6f);
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/OfflineUI/Players3"));
    w.tw().Frames(1);
    const char* typed[] = {"Ann", "Ben", "Cleo"};
    for (int i = 0; i < 3; ++i) {
        // The name fields count from 1, the typed names from 0.
        engine::GameObject* field =
            w.tw().Find("Home/StakePanel/OfflineUI/Name" + std::to_string(i + 1));
        ASSERT_NE(field, nullptr);
        field->GetComponent<engine::ui::InputField>()->SetText(typed[i]);
    }
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/OK"));
    w.tw().Seconds(1.6f);
    ASSERT_EQ(w.world().sceneName(), "play");
    EXPECT_EQ(PlayersManager::numberOfPlayers, 3);
    EXPECT_EQ(PlayersManager::entryFee, 0);
    ASSERT_TRUE(w.tw().RunUntil([&] { return BoardShown(w); }, 5));
    w.tw().Seconds(1);
    PlayersManager* m = PlayersManager::defaultManager();
    ASSERT_NE(m, nullptr);
    // Compared as a set, since the order of the seats is not what is being tested.
    std::set<std::string> names;
    for (Player* seat : m->activePlayers) names.insert(seat->myDice->playerName->text);
    EXPECT_EQ(names, (std::set<std::string>{"Ann", "Ben", "Cleo"}));
}

}  // namespace
}  // namespace game
