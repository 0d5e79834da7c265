#pragma once

// The results screen: ranks the seats, pays the local player's share of the prize once,
// and offers the ways out. Also the two small companions of the match end: the celebration
// effect and the time-out panel.

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/match/rules/MatchTypes.h"

namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class ListItem : public engine::Component {
 public:
    PawnColor pawnColor = PawnColor::RED;
    engine::ui::Text* nameLabel = nullptr;
    engine::ui::Text* rankLabel = nullptr;
    engine::ui::Text* prizeLabel = nullptr;
    engine::ui::Image* displayImage = nullptr;
    // The seat's pawn, in the pawn set the board shows.
    engine::ui::Image* pawnImage = nullptr;
};

class GameOver : public engine::Component {
 public:
    engine::GameObject* win = nullptr;
    engine::GameObject* loose = nullptr;
    engine::GameObject* gameover = nullptr;
    // The header of a match the local seat drew, and the line that tells why it ended.
    engine::GameObject* draw = nullptr;
    engine::ui::Text* drawNote = nullptr;
    std::vector<ListItem*> listItems;
    // The shown rows are laid out from the top in drawing order, `rowSpacing` apart
    // (0: rows stay where they are).
    float firstRowY = 0;
    float rowSpacing = 0;
    // The backdrop the rows stand on, sized to the rows shown; none: rows stand alone.
    engine::GameObject* table = nullptr;
    static constexpr float kTablePadding = 24;

    void Home();
    void Retry();
    void Quit();

    // Coins paid to the local player by this screen (for tests and the log).
    int paidCoins() const { return paidCoins_; }
    // The entry fee handed back after a draw.
    int refundedCoins() const { return refundedCoins_; }

 protected:
    void OnEnable() override;

 private:
    void ShowResults();
    bool shown_ = false;
    int paidCoins_ = 0;
    int refundedCoins_ = 0;
};

class OnDiceFinish : public engine::Component {
 public:
    engine::GameObject* gameOverUI = nullptr;
    float soundSeconds = 1.5f;

 protected:
    void OnEnable() override;
};

class TimedOut : public engine::Component {
 protected:
    void OnEnable() override;
};

}  // namespace game
