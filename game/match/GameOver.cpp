/*
 * Presents the end of a match and settles its coins. The first time the screen is enabled,
 * ShowResults takes the ranking from PlayersManager, picks a header, credits prize shares and any
 * refund, fills and lays out one row per seat, and finally leaves a multiplayer game. Home and
 * Retry change scene through the MatchServices hook when one is set, else through the world.
 * OnDiceFinish opens the screen once its effect has run.
 */
#include "game/match/GameOver.h"

#include <algorithm>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/match/LudoDice.h"
#include "game/match/MatchServices.h"
#include "game/match/Pawn.h"
#include "game/match/Player.h"
#include "game/match/PlayersManager.h"
#include "game/match/rules/Prize.h"
#include "game/shell/LocalizedLabel.h"

namespace game {

namespace {
void Show(engine::GameObject* o, bool shown) {
    if (o != nullptr) o->SetActive(shown);
}
}  // namespace

void GameOver::OnEnable() {
    // Shown once per match: showing it again must not pay the prize again.
    if (shown_) return;
    shown_ = true;
    ShowResults();
}

// Without a PlayersManager it stops after hiding the headers: nothing is paid, and since shown_ is
// already set, enabling the screen again does not try once more.
void GameOver::ShowResults() {
    PlayersManager* m = PlayersManager::defaultManager();
    Show(win, false);
    Show(loose, false);
    Show(gameover, false);
    Show(draw, false);
    if (drawNote != nullptr) drawNote->gameObject().SetActive(false);
    if (m == nullptr) return;
    Player* local = m->me();
    const int active = static_cast<int>(m->activePlayers.size());
    // Rows start hidden and come back only for seats in the results, so colours that did not play
    // leave no empty row.
    for (ListItem* item : listItems) Show(&item->gameObject(), false);

    // The seats in these results are indexes into activePlayers, so that list must not be
    // reordered or shortened until the rows below are filled.
    const rules::Results results = m->RankResults();
    m->loosers.clear();
    for (int seat : results.loosers) m->loosers.push_back(m->activePlayers[seat]);

    // A missing local player is passed as nullopt rather than as a made-up win position.
    const auto header = rules::ChooseResultHeader(
        PlayersManager::numberOfPlayers, PlayersManager::gameType,
        local != nullptr ? std::optional<int>(local->winPosition) : std::nullopt, active,
        results.localDrawn);
    switch (header) {
        case rules::ResultHeader::Win:
            Show(win, true);
            break;
        case rules::ResultHeader::Loose:
            Show(loose, true);
            break;
        case rules::ResultHeader::Draw:
            // A screen without a draw header falls back to the plain game-over one.
            Show(draw != nullptr ? draw : gameover, true);
            break;
        case rules::ResultHeader::GameOver:
            Show(gameover, true);
            break;
    }
    if (m->isDraw && drawNote != nullptr) {
        Localize(*drawNote, results.refund > 0 ? "results.draw_note_refund" : "results.draw_note");
        drawNote->gameObject().SetActive(true);
    }

    // Shares are credited one at a time and summed for paidCoins(): shares of 100 and 50 make two
    // bank calls and a total of 150.
    for (int share : results.payments) {
        CoinsAndGemsBank::AddCoins(share);
        paidCoins_ += share;
    }
    // The entry fee goes back through the bank, so the backend hears of it as of any other
    // change of the balance. Each phone refunds only its own player.
    if (results.refund > 0) {
        CoinsAndGemsBank::AddCoins(results.refund);
        refundedCoins_ = results.refund;
    }
    // Every type but these two counts as online here, FakeMultiplayer included.
    const bool online = PlayersManager::gameType != GameType::VSComputer &&
                        PlayersManager::gameType != GameType::OfflineMultiplayer;
    if (local != nullptr)
        CallHook(MatchServices::Instance().RecordMatchPlayed, online, results.localWon);
    for (const rules::ResultRow& row : results.rows) {
        Player* seat = m->activePlayers[row.seat];
        // Rows are matched to seats by colour, not by list position; a seat whose colour has no
        // row is skipped.
        auto it = std::find_if(listItems.begin(), listItems.end(),
                               [&](ListItem* item) { return item->pawnColor == seat->color(); });
        if (it == listItems.end()) continue;
        ListItem& item = **it;
        item.gameObject().SetActive(true);
        // The sibling index carries the drawing order to the layout step below, which sorts by it.
        item.gameObject().SetSiblingIndex(static_cast<std::size_t>(row.drawingPosition));
        if (item.rankLabel != nullptr) {
            // The order of the tests sets which label wins: a drawn seat reads as a draw even if
            // it also left, and a rank number appears only when none of the three flags is set.
            if (row.drawn)
                Localize(*item.rankLabel, "results.draw");
            else if (row.left)
                Localize(*item.rankLabel, "match.left");
            else if (row.playing)
                Localize(*item.rankLabel, "results.playing");
            else
                Localize(*item.rankLabel, "results.rank_n", {std::to_string(row.rank)});
        }
        if (item.prizeLabel != nullptr) {
            // A match for a prize shows every seat's coins, 0 included; one without a prize
            // has no prize column.
            item.prizeLabel->gameObject().SetActive(results.showPrize);
            if (results.showPrize) ShowText(*item.prizeLabel, row.prizeLabel);
        }
        // The seat's first pawn stands for the set, so the row shows the same picture as the
        // board.
        if (item.pawnImage != nullptr && seat->pawns[0] != nullptr &&
            seat->pawns[0]->pawn != nullptr) {
            if (auto* picture = seat->pawns[0]->pawn->GetComponent<engine::ui::Image>()) {
                item.pawnImage->sprite = picture->sprite;
            }
        }
        // Name and photo are copied from the seat's dice panel, which already holds what was shown
        // during the match.
        if (seat->myDice != nullptr) {
            if (item.nameLabel != nullptr && seat->myDice->playerName != nullptr) {
                ShowText(*item.nameLabel, seat->myDice->playerName->text);
            }
            if (item.displayImage != nullptr && seat->myDice->playerPhoto != nullptr) {
                item.displayImage->sprite = seat->myDice->playerPhoto->sprite;
            }
        }
    }
    if (rowSpacing > 0) {
        std::vector<ListItem*> shown;
        for (ListItem* item : listItems) {
            if (item->gameObject().activeSelf()) shown.push_back(item);
        }
        // listItems keeps its own order, so the visible rows are sorted by sibling index before
        // they get their places.
        std::sort(shown.begin(), shown.end(), [](ListItem* a, ListItem* b) {
            return a->gameObject().GetSiblingIndex() < b->gameObject().GetSiblingIndex();
        });
        for (std::size_t k = 0; k < shown.size(); ++k) {
            engine::Transform& t = shown[k]->transform();
            const engine::Vec3 p = t.position();
            // The first row sits at firstRowY: with 400 and a spacing of 100, three rows land at
            // 400, 500 and 600.
            t.SetPosition({p.x, firstRowY + rowSpacing * static_cast<float>(k), p.z});
        }
        // The table under the rows spans exactly the rows shown.
        if (table != nullptr && !shown.empty()) {
            const float n = static_cast<float>(shown.size());
            engine::Transform& t = table->transform();
            const engine::Vec3 p = t.position();
            // Centres the table on the rows. For the same three rows the centre is 400 + 100 * 2 /
            // 2 = 500 and the height 100 * 3 + 24 = 324.
            t.SetPosition({p.x, firstRowY + rowSpacing * (n - 1) / 2, p.z});
            t.size.y = rowSpacing * n + kTablePadding;
            table->SetAsFirstSibling();
        }
    }
    // Comes last, after the ranking, names and pictures have been read from the match.
    if (PlayersManager::isMultiplayer) MatchNetwork::Instance().LeaveGame();
}

void GameOver::Home() {
    if (PlayersManager::isMultiplayer) {
        // ShowResults has normally left the game already, so LeaveGame has to tolerate a repeated
        // call.
        MatchNetwork::Instance().LeaveGame();
        MatchNetwork::Instance().ConnectToRoomService();
    }
    const MatchServices& s = MatchServices::Instance();
    if (s.LoadScene) {
        s.LoadScene("home", false);
    } else {
        world().LoadScene("home");
    }
}

void GameOver::Retry() {
    if (PlayersManager::isMultiplayer) MatchNetwork::Instance().LeaveGame();
    // Only a match against the computer restarts; otherwise Retry does no more than leave a
    // multiplayer game.
    if (!PlayersManager::vsComputer) return;
    const MatchServices& s = MatchServices::Instance();
    const std::string current = s.CurrentSceneName ? s.CurrentSceneName() : world().sceneName();
    if (s.LoadScene) {
        s.LoadScene(current, false);
    } else {
        world().LoadScene(current);
    }
}

void GameOver::Quit() {
    CallHook(MatchServices::Instance().Quit);
}

void OnDiceFinish::OnEnable() {
    // Whether the match is over is checked when the delay ends, not when the effect starts. The
    // effect then switches itself off, so activating it again runs it anew.
    Invoke("Finish", soundSeconds, [this] {
        PlayersManager* m = PlayersManager::defaultManager();
        if (m != nullptr && m->isGameOver) Show(gameOverUI, true);
        gameObject().SetActive(false);
    });
}

void TimedOut::OnEnable() {
    CallHook(MatchServices::Instance().StopConnectingSound);
}

}  // namespace game
