/*
 * Runs one seat of a board match: it dresses the pawns, answers taps, plays automatic and computer
 * moves, and records when the seat is done. Questions about the game go to the rules functions,
 * which work on plain numbers: SeatState and the manager's Snapshot turn pawns into positions, and
 * PawnAt turns an answer back into a pawn. The manager must have filled activePlayers before Init
 * runs. SetPlayerID has to follow Init, because online it shows the chat buttons that Init hides.
 */
#include "game/match/Player.h"

#include "game/match/MessageUI.h"

#include <algorithm>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/economy/Catalogue.h"
#include "game/match/LudoDice.h"
#include "game/match/MatchServices.h"
#include "game/match/Pawn.h"
#include "game/match/PlayersManager.h"
#include "game/match/rules/ComputerAI.h"
#include "game/shell/Localization.h"

namespace game {

namespace {
void Show(engine::GameObject* o, bool shown) {
    if (o != nullptr) o->SetActive(shown);
}
// The panel is the parent of the dice object. A null dice gives a null panel, which Show ignores,
// so callers can chain the two without a test.
engine::GameObject* PanelOf(LudoDice* dice) {
    return dice != nullptr ? dice->gameObject().parent() : nullptr;
}
}  // namespace

// The first pawn speaks for the whole seat, so its four pawns must share one colour. An empty
// first slot reads as RED.
PawnColor Player::color() const {
    return pawns[0] != nullptr ? pawns[0]->color : PawnColor::RED;
}

// One pawn home is enough in Quick mode; any other mode needs all four.
bool Player::hasFinished() const {
    return PlayersManager::gameMode == GameMode::Quick ? pawnsFinished > 0 : pawnsFinished == 4;
}

// The position is in turn order, not the authored order. A result of 0 is ambiguous: it means the
// first seat, but also a seat that is not active or a missing manager.
int Player::SeatIndex() const {
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr) return 0;
    for (int i = 0; i < static_cast<int>(m->activePlayers.size()); ++i) {
        if (m->activePlayers[i] == this) return i;
    }
    return 0;
}

// An empty pawn slot keeps the default that rules::SeatState gives it, so slot k here always
// matches pawns[k].
rules::SeatState Player::SeatState() const {
    rules::SeatState s;
    for (int k = 0; k < 4; ++k) {
        if (pawns[k] != nullptr) s.pawns[k] = pawns[k]->State();
    }
    s.hasKilledSomeone = hasKilledSomeone;
    return s;
}

// Only the seat half of the reference is checked; ref.pawn must already be a slot from 0 to 3. The
// result can still be null when that slot is empty.
Pawn* Player::PawnAt(rules::PawnRef ref) const {
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr || ref.seat < 0 || ref.seat >= static_cast<int>(m->activePlayers.size())) {
        return nullptr;
    }
    return m->activePlayers[ref.seat]->pawns[ref.pawn];
}

void Player::Init() {
    if (myDice != nullptr) {
        Show(myDice->lockImage, false);
        Show(PanelOf(myDice), true);
        Show(myDice->btn_message, false);
        Show(myDice->btn_message2, false);
    }
    PlayersManager* m = PlayersManager::defaultManager();
    const int active = m != nullptr ? static_cast<int>(m->activePlayers.size()) : 0;
    // A placeholder for last place until the seat finishes: 4 in a match of four seats.
    winPosition = active;
    if (isCPU && gameObject().GetComponent<Computer>() == nullptr) {
        gameObject().AddComponent<Computer>();
    }
    // Init can run twice on the same seat in an online match, so the list is rebuilt from nothing;
    // otherwise each enemy pawn would appear twice.
    enemyPawns.clear();
    if (m != nullptr) {
        for (Player* other : m->activePlayers) {
            if (other == this) continue;
            for (Pawn* p : other->pawns) enemyPawns.push_back(p);
        }
    }
    if (myDice != nullptr && myDice->playerName != nullptr) {
        std::string& name = myDice->playerName->text;
        // The computer test comes first, so a computer seat with playerID "2" still shows the
        // computer's name. An id other than "1" to "4" leaves the plate's text alone.
        if (isCPU) {
            name = Tr("names.computer");
        } else if (playerID == "1") {
            name = PlayersManager::name_player1;
        } else if (playerID == "2") {
            name = PlayersManager::name_player2;
        } else if (playerID == "3") {
            name = PlayersManager::name_player3;
        } else if (playerID == "4") {
            name = PlayersManager::name_player4;
        }
    }
}

void Player::SetPlayerID(const std::string& id) {
    lastSeen = static_cast<float>(world().clock().timeSinceLevelLoad());
    const bool online = PlayersManager::isMultiplayer;
    const std::string me = MatchNetwork::Instance().GetMyParticipantId();
    // Online the first id sticks: a later call only refreshes the panel below and never changes
    // playerID or the pawns. Offline each call takes the new id.
    if (!online || !playerIDSet) {
        playerIDSet = true;
        playerID = id;
        // The owner's pawn set: the room member's published choice online, the local
        // choice offline. A value that names no set dresses the seat in the default.
        int owned = 0;
        if (online) {
            if (myDice != nullptr) {
                myDice->disabled = id != me;
                Show(myDice->btn_message, !myDice->disabled);
                Show(myDice->btn_message2, !myDice->disabled);
                myDice->LoadInfo();
            }
            for (const RoomMember& member : MatchNetwork::Instance().CurrentRoomMembers()) {
                if (member.userId == playerID) owned = member.tokenType;
            }
        } else {
            owned = catalogue::StoredChoice(catalogue::kTokenKey);
        }
        ApplyTokens(catalogue::IsEntry(owned) ? owned : 0);
        return;
    }
    if (myDice != nullptr) {
        myDice->disabled = playerID != me;
        Show(myDice->btn_message, id == me);
        Show(myDice->btn_message2, id == me);
    }
}

void Player::ApplyTokens(int set) {
    // The order must match the numeric values of PawnColor, since the colour is used directly as
    // the index.
    const std::vector<std::string>* tables[] = {&RedTokensSprites, &GreenTokensSprites,
                                                &BlueTokensSprites, &YellowTokensSprites};
    const int c = static_cast<int>(color());
    if (c < 0 || c > 3 || set < 0) return;
    const std::vector<std::string>& table = *tables[c];
    // Leaving before tokenSet changes keeps it in step with what the pawns wear: a table of three
    // entries accepts sets 0 to 2, and set 3 changes nothing.
    if (static_cast<std::size_t>(set) >= table.size()) return;
    tokenSet = set;
    for (Pawn* p : pawns) {
        if (p == nullptr || p->pawn == nullptr) continue;
        if (auto* picture = p->pawn->GetComponent<engine::ui::Image>())
            picture->sprite = table[static_cast<std::size_t>(set)];
    }
}

// Every active seat's dice is switched off first, this seat's included, so that only one is live
// once its own is switched on.
void Player::PlayTurn() {
    if (PlayersManager* m = PlayersManager::defaultManager()) {
        for (Player* p : m->activePlayers) {
            if (p->myDice != nullptr) p->myDice->DeActivate();
        }
    }
    if (myDice != nullptr) myDice->Activate();
}

void Player::StopTurn() {
    if (myDice != nullptr) myDice->DeActivate();
}

void Player::TakeTurn() {
    StartRoutine(TakeTurnRoutine());
}

// Decides the seat's next step after a short pause. The state is read only after the wait, so a
// computer seat handed to a person in those 0.3 s is treated as a person's.
engine::Routine Player::TakeTurnRoutine() {
    co_await engine::WaitSeconds{0.3f};
    if (myDice == nullptr) co_return;
    // The player chose a move meanwhile: the end of its walk decides what comes next, and a
    // second move now would lengthen that walk here but be replayed as two moves elsewhere.
    if (PlayersManager* m = PlayersManager::defaultManager(); m != nullptr && m->pawnMoving())
        co_return;
    if (isCPU) {
        ComputerAI();
        co_return;
    }
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr) co_return;
    const rules::MatchView view = m->Snapshot();
    // Any other kind of answer does nothing here: the seat then waits for the player to tap a
    // pawn.
    const rules::MoveChoice c = rules::HumanAutoMove(view, SeatIndex(), myDice->diceInputs);
    if (c.kind == rules::MoveChoice::Kind::Unlock) {
        pawns[c.pawn]->Unlock(false);
    } else if (c.kind == rules::MoveChoice::Kind::Move) {
        pawns[c.pawn]->Move(c.value);
    }
}

// Each kind of choice leads to a move or a passed turn, so a computer seat does not stall. Online
// the pass is also sent to the other phones.
void Player::ComputerAI() {
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr || myDice == nullptr) return;
    const rules::MatchView view = m->Snapshot();
    const rules::MoveChoice c = rules::ComputerAI(view, SeatIndex(), myDice->diceInputs);
    switch (c.kind) {
        case rules::MoveChoice::Kind::Unlock:
            pawns[c.pawn]->Unlock(false);
            break;
        case rules::MoveChoice::Kind::Move:
            pawns[c.pawn]->Move(c.value);
            break;
        case rules::MoveChoice::Kind::PassTurn:
            m->NextTurn(PlayersManager::isMultiplayer);
            break;
        case rules::MoveChoice::Kind::None:
            // Play never asks for a move that cannot be made; should it happen, the turn
            // passes rather than leaving the match waiting for ever.
            engine::log::Warn("computer seat {} found no move; the turn passes", SeatIndex());
            m->NextTurn(PlayersManager::isMultiplayer);
            break;
    }
}

// Returns how many pawns could use the given numbers, from 0 to 4. A pawn that cannot move is
// skipped before Highlight, so passing false clears only the movable ones; MoveFinished clears
// them all.
int Player::CanTakeTurn(const std::vector<int>& numbers, bool highlight) {
    int count = 0;
    for (Pawn* p : pawns) {
        if (p == nullptr || !p->CanMove(numbers)) continue;
        ++count;
        if (!isCPU) p->Highlight(highlight);
    }
    return count;
}

void Player::MoveFinished(Pawn& pawn) {
    for (Pawn* p : pawns) {
        if (p != nullptr) p->Highlight(false);
    }
    // A pawn is home at 57 steps. Each call with such a pawn adds to pawnsFinished, so this must
    // run once per arrival.
    if (pawn.travelledSteps < 57) return;
    ++pawnsFinished;
    pawn.SetSize(pawnsFinished, true);
    Show(winEffect, true);
    if (!hasFinished()) return;
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr) return;
    // This seat already counts as finished here, so it is not among the remaining ones. With four
    // seats and nobody gone, the first to finish leaves three: 4 - 3 = 1.
    winPosition = static_cast<int>(m->activePlayers.size()) - m->remainingPlayers();
    // Read before this seat joins winners, so 0 means first place. A fourth finisher finds 3 and
    // gets no rank mark.
    const std::size_t w = m->winners.size();
    if (myDice != nullptr) {
        engine::ui::Image* lock = myDice->lockImage != nullptr
                                      ? myDice->lockImage->GetComponent<engine::ui::Image>()
                                      : nullptr;
        if (w <= 2) {
            // The rank mark takes the dice's place on the seat's own panel; the name stays
            // on its plate, so the board still tells who came first.
            const std::string& mark =
                w == 0 ? myDice->sprite_1st : (w == 1 ? myDice->sprite_2nd : myDice->sprite_3rd);
            if (lock != nullptr) lock->sprite = mark;
        }
    }
    // The order of this list is the order of finishing, which RankResults later relies on.
    m->winners.push_back(this);
    if (myDice != nullptr) {
        Show(myDice->lockImage, true);
        myDice->gameObject().SetActive(false);
        Show(myDice->waitUI, false);
        Show(myDice->btn_message, false);
        Show(myDice->btn_message2, false);
    }
    DeActivateBot();
}

// The rules answer with a seat and slot, which PawnAt maps back to the pawn. Null means nobody was
// cut, or that there is no manager.
Pawn* Player::DidCutSomeone(Pawn& myPawn) {
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr) return nullptr;
    const auto victim = rules::DidCutSomeone(m->Snapshot(), SeatIndex(), myPawn.IndexInSeat());
    return victim ? PawnAt(*victim) : nullptr;
}

// From here on the seat is played by hand: its turns go through HumanAutoMove and its pawns can be
// highlighted. Besides a tap on boatUI, finishing or leaving the match ends here too.
void Player::DeActivateBot() {
    isCPU = false;
    if (myDice != nullptr) Show(myDice->boatUI, false);
}

void Player::DisablePawns() {
    for (Pawn* p : pawns) {
        if (p == nullptr) continue;
        p->tapEnabled = false;
        // This is the picture on the pawn component's own object, while ApplyTokens dresses the
        // one on p->pawn.
        if (auto* picture = p->gameObject().GetComponent<engine::ui::Image>())
            picture->SetEnabled(false);
    }
}

void Player::EnablePawns() {
    for (Pawn* p : pawns) {
        if (p == nullptr) continue;
        p->tapEnabled = true;
        if (auto* picture = p->gameObject().GetComponent<engine::ui::Image>())
            picture->SetEnabled(true);
    }
}

// The index is kept in text form, so message 3 is remembered as "#3". It is stored even when the
// seat has no bubble to show it.
void Player::ShowMessage(int messageIndex) {
    lastMessage = "#" + std::to_string(messageIndex);
    if (myDice != nullptr && myDice->messageUI != nullptr)
        myDice->messageUI->ShowMessage(messageIndex);
}

void Player::ShowMessage(const std::string& message) {
    lastMessage = message;
    if (myDice != nullptr && myDice->messageUI != nullptr) myDice->messageUI->ShowMessage(message);
}

bool Player::isMine(const Pawn& pawn) const {
    return std::find(pawns.begin(), pawns.end(), &pawn) != pawns.end();
}

// The ownership test matters because the rules see only a slot number: another seat's pawn in slot
// 2 would be mistaken for this seat's own slot 2.
std::vector<Pawn*> Player::MyOverlapedPawns(const Pawn& pawn) const {
    std::vector<Pawn*> out;
    if (!isMine(pawn)) return out;
    for (int k : rules::MyOverlapedPawns(SeatState(), pawn.IndexInSeat())) out.push_back(pawns[k]);
    return out;
}

// Unlike MyOverlapedPawns this looks across all active seats, hence the whole Snapshot. References
// that lead to an empty slot are dropped.
std::vector<Pawn*> Player::OverlapedSomeone(const Pawn& pawn) const {
    std::vector<Pawn*> out;
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr || !isMine(pawn)) return out;
    for (rules::PawnRef r :
         rules::OverlapedSomeone(m->Snapshot(), SeatIndex(), pawn.IndexInSeat())) {
        if (Pawn* p = PawnAt(r)) out.push_back(p);
    }
    return out;
}

void Player::HideAllContainers() {
    for (Pawn* p : pawns) {
        if (p == nullptr || p->displayButtonsContainer == nullptr) continue;
        // The container goes back under its own pawn before it is hidden, whatever object held it
        // while it was shown.
        p->displayButtonsContainer->SetParent(&p->gameObject(), true);
        p->displayButtonsContainer->SetActive(false);
    }
}

void Player::PawnTaped(Pawn& pawn, int number) {
    if (!isMine(pawn) || myDice == nullptr) return;
    // While a pawn moves, a tap chooses nothing: every move is a walk of its own, as the
    // other phones replay it (each move message once the walk before it has ended there).
    if (const PlayersManager* m = PlayersManager::defaultManager(); m && m->pawnMoving()) return;
    std::vector<int>& values = myDice->diceInputs;
    // A locked pawn reacts to a 6 alone. With 6 and 3 rolled, tapping it with the 6 unlocks it and
    // leaves the 3 to play. The value is taken out before the pawn starts, so code run by the move
    // sees only the unused ones.
    if (number == 6 && pawn.isLocked) {
        rules::RemoveFirst(values, 6);
        pawn.Unlock(false);
    } else if (!pawn.isLocked && pawn.CanMove(number)) {
        rules::RemoveFirst(values, number);
        pawn.Move(number);
    }
}

void Player::OnDisable() {
    Show(PanelOf(myDice), false);
}

}  // namespace game
