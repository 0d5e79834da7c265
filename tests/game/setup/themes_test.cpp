// A bought board theme and pawn set dress the next match: the waiting room, the match's own
// background and board, and each seat's pawns in its owner's set.

#include <gtest/gtest.h>

#include "engine/ui/Image.h"
#include "game/account/UserLoginController.h"
#include "game/match/Pawn.h"
#include "game/match/Player.h"
#include "game/setup/CreateRoom.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

using testing::ShellTestWorld;

// Inactive objects count too, so a screen can be checked while hidden. The bracketed texts match
// no sprite path, so a missing object or image fails the comparison with its cause in the message.
std::string SpriteOf(ShellTestWorld& w, const char* path) {
    engine::GameObject* o = w.world().FindIncludingInactive(path);
    if (o == nullptr) return "<missing>";
    auto* image = o->GetComponent<engine::ui::Image>();
    return image == nullptr ? "<no picture>" : image->sprite;
}

// The first pawn stands for the seat's whole set.
std::string PawnSprite(const Player& seat) {
    return seat.pawns[0]->pawn->GetComponent<engine::ui::Image>()->sprite;
}

// The names must follow the order of the PawnColor values, which serve as the index; the mask
// keeps that index within 0 to 3.
std::string ColorFile(const Player& seat) {
    const char* names[] = {"red", "green", "blue", "yellow"};
    return std::string(names[static_cast<int>(seat.color()) & 3]) + ".png";
}

TEST(Themes, ChosenThemeAndPawnSetDressTheNextComputerMatch) {
    struct Case {
        int theme, token;
        const char* themeFolder;  // null: the default look
        const char* pawnSet;
    };
    // Themes 1 to 6 each have a folder, while 0 and 9 name none and give the default look. Tokens
    // 0 and -1 give the default pawns. Theme and token differ in several rows, so a mix-up of the
    // two settings would show.
    for (Case c : {Case{1, 1, "wood", "cartoon"}, Case{2, 2, "night", "moon"},
                   Case{3, 4, "candy", "football"}, Case{4, 3, "ocean", "dessert"},
                   Case{5, 5, "desert", "crown"}, Case{6, 0, "jungle", "default"},
                   Case{9, -1, nullptr, "default"}, Case{0, 6, nullptr, "egg"}}) {
        SCOPED_TRACE(c.theme);
        // A new world for each case; both choices are saved before the match screen loads, because
        // they dress it as it is built.
        ShellTestWorld w;
        w.prefs().SetInt("Theme", c.theme);
        w.prefs().SetInt("Token", c.token);
        PlayersManager::gameType = GameType::VSComputer;
        PlayersManager::isMultiplayer = false;
        PlayersManager::vsComputer = true;
        PlayersManager::numberOfPlayers = 2;
        w.tw().LoadScene("play");
        ASSERT_TRUE(w.tw().RunUntil([&] { return w.tw().Find("Play") != nullptr; }, 6));
        w.tw().Frames(2);
        // Stays empty for the default look, where the fixed paths below are used instead.
        const std::string folder = c.themeFolder ? std::string("themes/") + c.themeFolder : "";
        EXPECT_EQ(SpriteOf(w, "Play/Background"),
                  c.themeFolder ? folder + "/background.png" : "backgrounds/play.png");
        EXPECT_EQ(SpriteOf(w, "Play/Board"),
                  c.themeFolder ? folder + "/board.png" : "board/board.png");
        EXPECT_EQ(SpriteOf(w, "WaitingRoom"),
                  c.themeFolder ? folder + "/background.png" : "backgrounds/play.png");
        PlayersManager* m = PlayersManager::defaultManager();
        ASSERT_NE(m, nullptr);
        // Without this an empty list would skip the loop below and pass unchecked.
        ASSERT_FALSE(m->activePlayers.empty());
        for (Player* seat : m->activePlayers)
            EXPECT_EQ(PawnSprite(*seat), std::string("pawns/") + c.pawnSet + "/" + ColorFile(*seat))
                << seat->playerID;
    }
}

TEST(Themes, OnlineSeatsWearTheirOwnersPublishedPawnSets) {
    ShellTestWorld w;
    testing::FakeRoomService service;
    service.connected = service.ready = true;
    // The last number of each member is the published pawn set: 2 is moon and 5 is crown, while 0
    // and the unknown 99 both give the default.
    service.members = {{"me", 1, 0, 2}, {"u2", 2, 0, 5}, {"u3", 3, 0, 0}, {"u4", 4, 0, 99}};
    MultiplayerController::SetInstance(&service);
    w.prefs().SetInt("Token", 4);  // the local choice does not dress anyone else
    PlayersManager::gameType = GameType::OnlineMultiplayer;
    PlayersManager::isMultiplayer = true;
    PlayersManager::vsComputer = false;
    PlayersManager::numberOfPlayers = 4;
    w.tw().LoadScene("play");
    w.tw().Frames(1);
    // Collects the seats from the scene's objects, inactive ones included, instead of asking the
    // manager.
    std::vector<Player*> seats;
    for (engine::GameObject* root : w.world().Roots())
        for (Player* p : root->GetComponentsInChildren<Player>(true)) seats.push_back(p);
    ASSERT_EQ(seats.size(), 4u);
    const std::pair<const char*, const char*> owners[] = {
        {"me", "moon"}, {"u2", "crown"}, {"u3", "default"}, {"u4", "default"}};
    for (std::size_t i = 0; i < 4; ++i) {
        // Naming the owner must change the pawns at once, as no frame runs before the check. The
        // set comes from the owner and the colour from the seat, so local token 4, football, must
        // appear nowhere.
        seats[i]->SetPlayerID(owners[i].first);
        EXPECT_EQ(PawnSprite(*seats[i]),
                  std::string("pawns/") + owners[i].second + "/" + ColorFile(*seats[i]))
            << owners[i].first;
    }
}

}  // namespace
}  // namespace game
