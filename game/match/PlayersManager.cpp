/*
 * Sets up the seats of a match and passes the turn between them until the match is over. Awake
 * picks the active seats and either binds their dice at once or, online, leaves that to a routine
 * that waits for every seat's player id. Afterwards each pass goes through NextTurn, which tidies
 * up the ending seat and starts the next one, skipping those that finished or left. Positions in
 * activePlayers are the common currency: currentPlayerIndex, Snapshot and RankResults all use
 * them. The configuration is static and must be written before Awake reads it.
 */
#include "game/match/PlayersManager.h"

#include <algorithm>
#include <limits>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/match/LudoDice.h"
#include "game/match/MatchLog.h"
#include "game/match/MatchServices.h"
#include "game/match/Pawn.h"
#include "game/match/Player.h"
#include "game/match/rules/Turns.h"

namespace game {

// These initial values are repeated in ResetConfiguration; a change to one has to be made in both.
std::string PlayersManager::name_player1 = "Player1";
std::string PlayersManager::name_player2 = "Player2";
std::string PlayersManager::name_player3 = "Player3";
std::string PlayersManager::name_player4 = "Player4";
GameType PlayersManager::gameType = GameType::FakeMultiplayer;
GameMode PlayersManager::gameMode = GameMode::Classic;
int PlayersManager::bidIndex = 0;
int PlayersManager::entryFee = 0;
bool PlayersManager::isMultiplayer = false;
bool PlayersManager::vsComputer = true;
std::uint8_t PlayersManager::numberOfPlayers = 2;
int PlayersManager::prize = 100;
PlayersManager* PlayersManager::_instance = nullptr;

// Touches the configuration only: _instance and the state of a running match stay as they are.
void PlayersManager::ResetConfiguration() {
    name_player1 = "Player1";
    name_player2 = "Player2";
    name_player3 = "Player3";
    name_player4 = "Player4";
    gameType = GameType::FakeMultiplayer;
    gameMode = GameMode::Classic;
    bidIndex = 0;
    entryFee = 0;
    isMultiplayer = false;
    vsComputer = true;
    numberOfPlayers = 2;
    prize = 100;
}

namespace {
void Show(engine::GameObject* o, bool shown) {
    if (o != nullptr) o->SetActive(shown);
}
// Compares ids rather than pointers, so it works for any seat, active or not; a null seat is not
// local.
bool IsLocal(const Player* p) {
    return p != nullptr && p->playerID == MatchNetwork::Instance().GetMyParticipantId();
}
}  // namespace

void PlayersManager::Awake() {
    // Adding the number of scene loads gives each load its own dice sequence, while the same seed
    // and the same load repeat it: seed 10 on load 2 starts from 12.
    diceRandom.Seed(world().random().seed() + world().sceneLoads());
    winners.clear();
    loosers.clear();
    _instance = this;
    // All authored seats and panels go dark first; only those chosen below are lit again, so a
    // two-seat match shows no leftovers.
    for (Player* seat : allPlayers) {
        seat->gameObject().SetActive(false);
        if (seat->myDice != nullptr && seat->myDice->gameObject().parent() != nullptr) {
            seat->myDice->gameObject().parent()->SetActive(false);
        }
    }
    const int n = rules::ClampSeatCount(numberOfPlayers);
    if (n != numberOfPlayers) {
        engine::log::Warn("a match of {} seats is not possible; playing with {}",
                          static_cast<int>(numberOfPlayers), n);
    }
    activePlayers.clear();
    activeDices.clear();
    for (int i = 0; i < n && i < static_cast<int>(allPlayers.size()); ++i) {
        // Must be settled before Init runs below, since Init adds the Computer component and picks
        // the name from it.
        allPlayers[i]->isCPU = vsComputer && i != 0;
    }
    for (int authored : rules::ActiveSeatOrder(n)) {
        if (authored >= static_cast<int>(allPlayers.size())) continue;
        activePlayers.push_back(allPlayers[authored]);
        // A missing panel is stored as null rather than left out, so that activeDices[i] keeps
        // belonging to activePlayers[i].
        activeDices.push_back(authored < static_cast<int>(dices.size()) ? dices[authored]
                                                                        : nullptr);
    }
    // A separate loop, because Init reads the complete activePlayers list for the placeholder rank
    // and the enemy pawns. Run while the list was still growing, the first seat would see no
    // enemies.
    for (Player* seat : activePlayers) {
        seat->gameObject().SetActive(true);
        seat->Init();
    }
    // Online the ids are not known yet and the board may still turn, so binding dice and naming
    // seats wait for the routine.
    if (isMultiplayer) {
        StartBoardRotationHack();
        return;
    }
    for (std::size_t i = 0; i < activePlayers.size(); ++i) {
        Player& seat = *activePlayers[i];
        if (activeDices[i] != nullptr) BindDice(seat, *activeDices[i]);
        seat.SetPlayerID(seat.playerID);
        if (gameType == GameType::FakeMultiplayer && me() == &seat && seat.myDice != nullptr) {
            seat.myDice->InitVoiceChat();
        }
    }
}

// The test protects a newer manager: if one has already woken and taken the slot, destroying the
// old one must not clear it.
void PlayersManager::OnDestroy() {
    if (_instance == this) _instance = nullptr;
}

// Links seat and dice in both directions, replacing whatever the seat had before.
void PlayersManager::BindDice(Player& seat, LudoDice& dice) {
    seat.myDice = &dice;
    dice.owner = &seat;
    if (dice.boatUI != nullptr) {
        engine::ui::Button* tap = dice.boatUI->GetComponent<engine::ui::Button>();
        if (tap == nullptr) tap = &dice.boatUI->AddComponent<engine::ui::Button>();
        // The panel may have been bound earlier, and a leftover listener would switch off the
        // computer for the wrong seat too. The new one holds a reference to the seat, so the seat
        // must outlive it.
        tap->onClick.RemoveAllListeners();
        tap->onClick.AddListener([&seat] { seat.DeActivateBot(); });
    }
}

Player* PlayersManager::currentPlayer() const {
    if (currentPlayerIndex < 0 || currentPlayerIndex >= static_cast<int>(activePlayers.size())) {
        return nullptr;
    }
    return activePlayers[currentPlayerIndex];
}

// Null when no active seat carries this phone's participant id; callers have to expect that.
Player* PlayersManager::me() const {
    const std::string id = MatchNetwork::Instance().GetMyParticipantId();
    for (Player* p : activePlayers) {
        if (p->playerID == id) return p;
    }
    return nullptr;
}

// Counts the seats that can still play. A seat that finished and then left is excluded once, not
// twice, because both conditions are tested together.
int PlayersManager::remainingPlayers() const {
    return static_cast<int>(
        std::count_if(activePlayers.begin(), activePlayers.end(),
                      [](Player* p) { return !p->hasFinished() && !p->hasLeft; }));
}

// Turns seats into turn-order positions for the rules. The order of winners matters, as it is the
// order of finishing. The draw is passed along with the entry fee only when isDraw is set, and the
// local position is empty when this phone has no seat.
rules::Results PlayersManager::RankResults() const {
    std::vector<int> won;
    std::vector<int> lost;
    for (const Player* p : winners) won.push_back(p->SeatIndex());
    for (const Player* p : loosers) lost.push_back(p->SeatIndex());
    const Player* local = me();
    std::optional<rules::DrawnEnd> draw;
    if (isDraw) draw = rules::DrawnEnd{entryFee};
    return rules::RankResults(
        numberOfPlayers, won, lost, static_cast<int>(activePlayers.size()), prize,
        local != nullptr ? std::optional<int>(local->SeatIndex()) : std::nullopt, draw,
        endedBeforeOthers);
}

rules::MatchView PlayersManager::Snapshot() const {
    rules::MatchView v;
    v.mode = gameMode;
    v.seats.reserve(activePlayers.size());
    // Seats go in by activePlayers order, so a seat number in a rules answer can be used directly
    // as an index into that list.
    for (Player* p : activePlayers) v.seats.push_back(p->SeatState());
    return v;
}

void PlayersManager::NextTurn(bool broadcast) {
    // Counted at the call, not when the routine gets going, so passingTurn is true for the whole
    // wait.
    ++passesPending_;
    StartRoutine(NextTurnRoutine(broadcast));
}

engine::Routine PlayersManager::NextTurnRoutine(bool broadcast) {
    co_await engine::WaitSeconds{0.3f};
    // Comes before the early exit below, so a pass dropped because the match is over does not
    // leave passingTurn stuck at true.
    --passesPending_;
    if (isGameOver || activePlayers.empty()) co_return;
    if (isMultiplayer && broadcast) MatchNetwork::Instance().SendNextTurn();
    // The ending seat is tidied up and logged while currentPlayerIndex still points at it; its
    // dice is switched off later by the next seat's PlayTurn.
    if (Player* ending = currentPlayer()) {
        if (ending->myDice != nullptr) {
            LudoDice* dice = ending->myDice;
            dice->ClearHistory(true);
            dice->Invoke("ShowWaitUI", 1, [dice] { dice->ShowWaitUI(); });
        }
        ending->HideAllContainers();
        ending->DisablePawns();
        MatchLog::Pass(world().clock().timeSinceLevelLoad(), currentPlayerIndex);
    }
    currentPlayerIndex =
        rules::NextTurnIndex(currentPlayerIndex, static_cast<int>(activePlayers.size()));
    Player* next = currentPlayer();
    // Each skipped seat costs another wait: with two finished seats in between, the third starts
    // about 0.9 s after the first call. The chain of skips ends at a seat that can play or once
    // isGameOver is set.
    if (!next->hasFinished() && !next->hasLeft) {
        if (isMultiplayer && IsLocal(next)) CallHook(MatchServices::Instance().Viberate);
        next->PlayTurn();
        next->EnablePawns();
    } else {
        // Every phone skips a seat that has finished or left by itself, so the skip is
        // never sent: a finished seat's phone announcing it would pass the turn twice on
        // the others.
        NextTurn(false);
    }
}

bool PlayersManager::pawnMoving() const {
    for (const Player* seat : activePlayers)
        for (const Pawn* p : seat->pawns)
            if (p != nullptr && p->jumping) return true;
    return false;
}

// Takes a player out of an online match. The hasLeft test in the search makes a repeated notice
// for the same player do nothing.
void PlayersManager::SetPlayerLeft(const std::string& playerId) {
    if (!isMultiplayer) return;
    Player* seat = nullptr;
    for (Player* p : activePlayers) {
        if (!p->hasLeft && p->playerID == playerId) {
            seat = p;
            break;
        }
    }
    if (seat == nullptr) return;
    seat->hasLeft = true;
    MatchLog::Left(world().clock().timeSinceLevelLoad(), seat->SeatIndex());
    // A seat that has finished keeps its place and its share when its player goes: its
    // pawns stay home, it is no loser and it takes no place from anybody.
    const bool finished = seat->hasFinished();
    if (!finished) {
        for (Pawn* p : seat->pawns) {
            if (p != nullptr) p->Reset();
        }
    }
    // This part also applies to a finished seat, whose rank mark on the lock image gives way to
    // the mark for having left.
    if (LudoDice* dice = seat->myDice) {
        if (dice->lockImage != nullptr) {
            if (auto* picture = dice->lockImage->GetComponent<engine::ui::Image>()) {
                picture->sprite = dice->sprite_left;
            }
            dice->lockImage->SetActive(true);
        }
        dice->gameObject().SetActive(false);
        Show(dice->waitUI, false);
        Show(dice->btn_message, false);
        Show(dice->btn_message2, false);
    }
    seat->DeActivateBot();
    if (!finished) {
        // Leavers are listed in the order they go. The local placeholder rank began at the number
        // of seats, so in a match of four the first leaver moves it from 4 to 3.
        loosers.push_back(seat);
        Player* local = me();
        if (!IsLocal(seat) && local != nullptr) local->winPosition -= 1;
    }
    // The leaver is already out of this count. With four seats, one finished and two gone, it
    // gives 1, and the loop below adds the last seat as second in winners.
    if (remainingPlayers() > 1) {
        // Only the leaver's own turn passes; another seat's turn goes on.
        if (seat == currentPlayer()) NextTurn(false);
    } else {
        // The one seat still playing takes the next place, on every phone alike (a seat
        // that has already finished keeps its place and is not listed twice).
        for (Player* p : activePlayers) {
            if (p->hasLeft || std::find(winners.begin(), winners.end(), p) != winners.end())
                continue;
            winners.push_back(p);
        }
    }
}

// Pawns that are inactive at the time of the call are passed over and keep the handler they had,
// so the seats must be lit first.
void PlayersManager::RegisterEventsHandler(PawnEvents* eventsHandler) {
    for (Player* seat : activePlayers) {
        for (Pawn* p : seat->pawns) {
            if (p != nullptr && p->gameObject().activeInHierarchy())
                p->_eventsHandler = eventsHandler;
        }
    }
}

void PlayersManager::StartBoardRotationHack() {
    StartRoutine(BoardRotationHack());
}

engine::Routine PlayersManager::BoardRotationHack() {
    // Checks ten times a second until every active seat has received its id; without that, me()
    // could miss the local seat and the board would stay unturned.
    while (true) {
        co_await engine::WaitSeconds{0.1f};
        if (std::all_of(activePlayers.begin(), activePlayers.end(),
                        [](Player* p) { return p->playerIDSet; })) {
            break;
        }
    }
    if (boardTransform != nullptr) {
        // The local player's colour goes where RED sits; the board turns anticlockwise on
        // screen a quarter per colour in travel order.
        float degrees = 0;
        if (Player* local = me()) {
            switch (local->color()) {
                case PawnColor::RED:
                    degrees = 0;
                    break;
                case PawnColor::BLUE:
                    degrees = 90;
                    break;
                case PawnColor::YELLOW:
                    degrees = 180;
                    break;
                case PawnColor::GREEN:
                    degrees = 270;
                    break;
            }
        }
        boardTransform->transform().SetRotation(-degrees);
    }
    co_await engine::WaitSeconds{0.1f};
    // All panels are hidden here, and Init shows only those that get a seat, so unused ones stay
    // dark.
    for (LudoDice* d : dices) {
        Show(d->lockImage, false);
        Show(d->gameObject().parent(), false);
        Show(d->btn_message, false);
        Show(d->btn_message2, false);
    }
    // Seats are matched to panels by distance, measured after the board has turned. On a tie the
    // earlier panel in dices wins. A chosen panel is not struck off, so the layout must put a
    // different one nearest to each seat.
    for (Player* seat : activePlayers) {
        LudoDice* nearest = dices.empty() ? nullptr : dices[0];
        float best = std::numeric_limits<float>::max();
        for (LudoDice* d : dices) {
            const float dist =
                engine::Distance(d->transform().position(), seat->transform().position());
            if (dist < best) {
                best = dist;
                nearest = d;
            }
        }
        if (nearest == nullptr) continue;
        BindDice(*seat, *nearest);
        for (Pawn* p : seat->pawns) {
            if (p != nullptr) p->ResetInitialPosition();
        }
        // The Init in Awake ran before this panel was bound, so it is repeated to set up the panel
        // now in use.
        seat->Init();
        // After Init, which hides the chat buttons: the local seat's own panel shows them.
        seat->SetPlayerID(seat->playerID);
        const MatchNetwork& net = MatchNetwork::Instance();
        // Replaces the name Init has just written. The photo changes only if an avatar is known,
        // otherwise the picture already there stays.
        if (nearest->playerName != nullptr)
            nearest->playerName->text = net.GetProfileName(seat->playerID);
        if (nearest->playerPhoto != nullptr) {
            const std::string avatar = net.GetAvatar(seat->playerID);
            if (!avatar.empty()) nearest->playerPhoto->sprite = avatar;
        }
        if ((isMultiplayer || gameType == GameType::FakeMultiplayer) && me() == seat) {
            nearest->InitVoiceChat();
        }
    }
    co_await engine::NextFrame{};
}

// The index counts authored seats, not turn order, and only the local player's own seat opens a
// profile.
void PlayersManager::ShowPlayerInfo(int index) {
    if (index >= 0 && index < static_cast<int>(allPlayers.size()) && allPlayers[index] == me()) {
        CallHook(MatchServices::Instance().ShowUserProfile);
    }
}

}  // namespace game
