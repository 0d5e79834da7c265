#include "game/match/TempScript.h"

#include <algorithm>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/match/LudoDice.h"
#include "game/match/MatchLog.h"
#include "game/match/MatchServices.h"
#include "game/match/Player.h"
#include "game/match/PlayersManager.h"
#include "game/match/rules/PawnRules.h"
#include "game/match/rules/Prize.h"

namespace game {

namespace {
void Show(engine::GameObject* o, bool shown) {
    if (o != nullptr) o->SetActive(shown);
}
bool IsLocal(const Player* p) {
    return p != nullptr && p->playerID == MatchNetwork::Instance().GetMyParticipantId();
}
bool Contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}
}  // namespace

void TempScript::Start() {
    world().clock().SetTimeScale(1);
    if (!audioMixer.empty()) CallHook(MatchServices::Instance().SetMixerVolume, audioMixer, -20.0f);
    if (PlayersManager* m = PlayersManager::defaultManager()) m->RegisterEventsHandler(this);
    if (!PlayersManager::isMultiplayer) {
        Invoke("Play", 2, [this] { Play(); });
        LoadPrizeInfo();
    }
}

void TempScript::OnDestroy() {
    if (MatchNetwork::Instance().updateListener() == this) {
        MatchNetwork::Instance().SetUpdateListener(nullptr);
    }
}

void TempScript::Play() {
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr || m->currentPlayer() == nullptr) return;
    // A second start (the seats handed over twice) would give the first seat two turns at
    // once and run the end-of-match check twice.
    if (playing_) return;
    playing_ = true;
    if (autoplayLocalSeat) {
        if (Player* local = m->me()) local->isCPU = true;
    }
    std::vector<MatchLog::SeatInfo> seats;
    for (std::size_t i = 0; i < m->activePlayers.size(); ++i) {
        seats.push_back(
            {static_cast<int>(i), m->activePlayers[i]->color(), m->activePlayers[i]->isCPU});
    }
    MatchLog::Start(world().random().seed(), PlayersManager::gameMode, PlayersManager::prize,
                    seats);
    InvokeRepeating("CheckForGameOver", 1, 1, [this] { CheckForGameOver(); });
    m->currentPlayer()->PlayTurn();
}

void TempScript::LoadPrizeInfo() {
    const auto rows = rules::LoadPrizeInfo(PlayersManager::numberOfPlayers, PlayersManager::prize);
    engine::GameObject* ui[] = {winner1UI, winner2UI, winner3UI};
    engine::ui::Text* labels[] = {winner1Label, winner2Label, winner3Label};
    for (int i = 0; i < 3; ++i) {
        if (!rows[i].visible) Show(ui[i], false);
        if (rows[i].amount && labels[i] != nullptr)
            labels[i]->text = std::to_string(*rows[i].amount);
    }
}

void TempScript::MoveFinished(Pawn& pawn) {
    PlayersManager* m = PlayersManager::defaultManager();
    Player* owner = pawn.owner;
    if (m == nullptr || owner == nullptr || owner->myDice == nullptr) return;
    LudoDice& dice = *owner->myDice;
    const bool online = PlayersManager::isMultiplayer;

    owner->MoveFinished(pawn);
    dice.UpdateNumbersDisplay();
    // The move after which no pawn can ever move ends the match there and then: every phone
    // replays the same moves, so each one ends it at the same step of the match.
    if (EndIfNoMoveEverAgain()) return;

    if (pawn.travelledSteps > 56) {
        dice.ClearHistory(false);
        if (Player* current = m->currentPlayer(); current && current->myDice) {
            current->myDice->lastInput = 6;
        }
        if (!owner->hasFinished()) {
            owner->PlayTurn();
            return;
        }
        if (m->remainingPlayers() > 1) {
            if (PlayersManager::gameMode == GameMode::Quick) {
                for (Pawn* p : owner->pawns) {
                    if (p != nullptr && p->travelledSteps < 57) p->Reset();
                }
            }
            // On the other phones the finisher's own phone passes the turn, with its
            // message.
            if (!online || IsLocal(owner)) m->NextTurn(online);
            return;
        }
        // One seat remains: the match is decided by this move, and it ends here on every
        // phone alike. Left to a later check of the phone's own clock, a leave report that
        // came meanwhile (the quicker phones close their match and go) would be counted
        // first on a slower phone and hand the leaver's place to someone else. Playing on
        // with the values left would only happen on the finisher's phone.
        GameOver();
        return;
    } else {
        if (Pawn* victim = owner->DidCutSomeone(pawn)) {
            if (victim->owner != nullptr) {
                MatchLog::Capture(world().clock().timeSinceLevelLoad(), owner->SeatIndex(),
                                  pawn.IndexInSeat(), victim->owner->SeatIndex(),
                                  victim->IndexInSeat());
            }
            victim->StartLockPawn();
            dice.ClearHistory(false);
            dice.lastInput = 6;
            owner->hasKilledSomeone = true;
            CallHook(MatchServices::Instance().PlayCutSound);
            if (owner == m->me()) {
                CallHook(MatchServices::Instance().RecordCapture,
                         PlayersManager::gameType != GameType::VSComputer &&
                             PlayersManager::gameType != GameType::OfflineMultiplayer);
            }
            if (pawn.animator != nullptr) pawn.animator->SetTrigger("punch");
            owner->PlayTurn();
            return;
        }
        std::vector<Pawn*> stack = owner->OverlapedSomeone(pawn);
        stack.push_back(&pawn);
        if (stack.size() > 1) {
            for (std::size_t k = 0; k < stack.size(); ++k)
                stack[k]->SetSize(static_cast<int>(k), false);
        } else {
            pawn.SetSize(0, false);
        }
    }

    if ((!online || IsLocal(owner)) && !dice.diceInputs.empty()) {
        Player* current = m->currentPlayer();
        if (current == nullptr) return;
        const int a = current->CanTakeTurn(dice.diceInputs, true);
        if (a > 0) {
            if (a == 1 || current->isCPU) {
                current->TakeTurn();
            } else if (!online && rules::OnlyYardAndHome(owner->SeatState(), dice.diceInputs)) {
                current->TakeTurn();
            } else if (current->myDice != nullptr) {
                current->myDice->timer = 0;
                if (current->myDice->timerImage != nullptr) {
                    current->myDice->timerImage->gameObject().SetActive(true);
                }
                current->myDice->takeTurnTimer = true;
            }
        } else {
            m->NextTurn(online);
        }
        return;
    }

    if (m->remainingPlayers() > 1 && dice.lastInput == 6) {
        owner->PlayTurn();
        return;
    }
    if (m->remainingPlayers() < 2) return;
    if (online && !IsLocal(owner)) return;
    m->NextTurn(true);
}

void TempScript::CheckForGameOver() {
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr) return;
    // The moves and leaves end the match at their own step; this check of the phone's own
    // clock only closes a board at rest, so it finds nothing another phone would not.
    if (!AtRest()) return;
    if (m->remainingPlayers() <= 1) {
        GameOver();
        return;
    }
    // Also found after every move; here for a board that a leave left stuck.
    EndIfNoMoveEverAgain();
}

bool TempScript::EndIfNoMoveEverAgain() {
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr || gameOverStarted_) return false;
    // In Master every seat still playing can end up on its last track squares without a
    // capture; then nothing can move any more and the match would never end.
    std::vector<int> playing;
    for (std::size_t i = 0; i < m->activePlayers.size(); ++i) {
        const Player* p = m->activePlayers[i];
        if (!p->hasFinished() && !p->hasLeft) playing.push_back(static_cast<int>(i));
    }
    if (playing.size() < 2 || !rules::NoMoveEverAgain(m->Snapshot(), playing)) return false;
    engine::log::Info("no seat can move any more; the match ends in a draw");
    m->isDraw = true;
    GameOver();
    return true;
}

void TempScript::GameOver() {
    // The end can be reached twice (the once-a-second check and a leave report); the
    // results and the advertisement come once, and never after the match was stopped.
    if (gameOverStarted_ || endedWithoutResults_) return;
    gameOverStarted_ = true;
    CancelInvoke("CheckForGameOver");
    if (MatchNetwork::Instance().updateListener() == this) {
        MatchNetwork::Instance().SetUpdateListener(nullptr);
    }
    PlayersManager* m = PlayersManager::defaultManager();
    if (m != nullptr) m->isGameOver = true;
    const MatchServices& s = MatchServices::Instance();
    CallHook(s.StopRollSound);
    CallHook(s.StopTimerSound);
    Show(advertLoading, true);

    if (m != nullptr) {
        const auto results = m->RankResults();
        std::vector<int> ranking;
        std::vector<int> shares;
        for (const auto& row : results.rows) {
            ranking.push_back(row.seat);
            shares.push_back(row.winner && row.rank <= 3
                                 ? rules::PrizeShare(PlayersManager::numberOfPlayers, row.rank,
                                                     PlayersManager::prize)
                                 : 0);
        }
        MatchLog::End(world().clock().timeSinceLevelLoad(), ranking, shares, m->isDraw);
    }
    Invoke("ShowGameOver", 2, [this] { ShowGameOver(); });
}

void TempScript::ShowGameOver() {
    CallHook(MatchServices::Instance().RequestInterstitial, true);
    Invoke("ShowDelayed", 0.5f, [this] { ShowDelayed(); });
}

void TempScript::ShowDelayed() {
    Show(advertLoading, false);
    Show(gameOver, true);
}

void TempScript::LeaveMPGame() {
    // Asked once by the pause panel's Leave and again by its way home.
    if (leftByPlayer_) return;
    leftByPlayer_ = true;
    // After the end the results leave the room by themselves and pay what was won.
    if (!gameOverStarted_) EndWithoutResults();
    MatchNetwork::Instance().LeaveGame();
}

void TempScript::LeaveFinishedSeat() {
    if (gameOverStarted_ || endedWithoutResults_) return;
    if (PlayersManager* m = PlayersManager::defaultManager()) m->endedBeforeOthers = true;
    GameOver();
}

void TempScript::EndWithoutResults() {
    if (endedWithoutResults_) return;
    endedWithoutResults_ = true;
    CancelInvoke("CheckForGameOver");
    CancelInvoke("GameOver");
    inbound_.clear();
    // No report of the room reaches this match any more, and it sends nothing.
    if (MatchNetwork::Instance().updateListener() == this) {
        MatchNetwork::Instance().SetUpdateListener(nullptr);
    }
    const MatchServices& s = MatchServices::Instance();
    CallHook(s.StopRollSound);
    CallHook(s.StopTimerSound);
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr) return;
    m->isGameOver = true;
    m->SetPlayerLeft(MatchNetwork::Instance().GetMyParticipantId());
}

void TempScript::LeftRoomConfirmed(const std::string& /*participantId*/) {
    // The player's own leave (LeaveMPGame) stops the match before it asks the room, and the
    // results leave it after the end; a leave of the local player that comes unasked means
    // the room is lost: the connection to the service is gone, or the service put the
    // player out. The other phones are told the same and go on without this seat, so the
    // match cannot go on here, and it never reached an end that could rank or pay anybody.
    if (leftByPlayer_ || gameOverStarted_ || endedWithoutResults_) return;
    // A match against made-up opponents is in no room: the report is the late one of the
    // search it gave up.
    if (!PlayersManager::isMultiplayer) return;
    engine::log::Warn("the room of the match is lost; the match ends without results");
    EndWithoutResults();
    Show(advertLoading, false);
    Show(connectionLost, true);
    if (connectionLost != nullptr) connectionLost->SetAsLastSibling();
}

void TempScript::PlayerLeftRoom(const std::string& participantId) {
    if (participantId == MatchNetwork::Instance().GetMyParticipantId()) {
        LeftRoomConfirmed(participantId);
        return;
    }
    // The leaver's last messages come first.
    Receive({Inbound::Kind::Left, participantId});
}

void TempScript::Receive(Inbound message) {
    inbound_.push_back(std::move(message));
    ReplayInbound();
}

void TempScript::Update() {
    if (!inbound_.empty()) ReplayInbound();
}

bool TempScript::BoardStill() const {
    PlayersManager* m = PlayersManager::defaultManager();
    return m != nullptr && !m->passingTurn() && !m->pawnMoving();
}

bool TempScript::AtRest() const {
    return inbound_.empty() && BoardStill();
}

void TempScript::ReplayInbound() {
    // Once the match has ended nothing that comes changes it: a leave reported after the
    // deciding move would otherwise rewrite the places on this phone only.
    if (gameOverStarted_ || endedWithoutResults_) {
        inbound_.clear();
        return;
    }
    while (!inbound_.empty() && CaughtUpFor(inbound_.front())) {
        const Inbound message = std::move(inbound_.front());
        inbound_.pop_front();
        Apply(message);
    }
}

bool TempScript::CaughtUpFor(const Inbound& message) const {
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr || m->isGameOver) return true;  // applied, and so dropped, at once
    // Another phone may have started its match earlier; its first turn waits for ours.
    if (!playing_ || !BoardStill()) return false;
    // A seat's own messages come in its turn; one from a seat that has none (or has left)
    // is dropped when applied.
    if (message.kind == Inbound::Kind::NextTurn || message.kind == Inbound::Kind::Left) return true;
    const Player* sender = SeatOf(message.senderId);
    return sender == nullptr || sender->hasLeft || sender == m->currentPlayer();
}

void TempScript::Apply(const Inbound& message) {
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr) return;
    if (message.kind == Inbound::Kind::NextTurn) {
        m->NextTurn(false);
        return;
    }
    if (message.kind == Inbound::Kind::Left) {
        m->SetPlayerLeft(message.senderId);
        if (m->remainingPlayers() > 1) {
            // The leaver's pawns went home; the seats still playing may be stuck now.
            EndIfNoMoveEverAgain();
        } else {
            if (PlayersManager::isMultiplayer &&
                MatchNetwork::Instance().updateListener() == this) {
                MatchNetwork::Instance().SetUpdateListener(nullptr);
            }
            Invoke("GameOver", 1, [this] { GameOver(); });
        }
        return;
    }
    Player* seat = SeatOf(message.senderId);
    if (seat == nullptr || seat->myDice == nullptr || seat->hasLeft) return;
    LudoDice& dice = *seat->myDice;
    switch (message.kind) {
        case Inbound::Kind::Roll:
            dice.ForceRoll();
            break;
        case Inbound::Kind::Number:
            dice.StopRolling(message.first);
            break;
        case Inbound::Kind::Redo:
            if (!dice.diceInputs.empty()) dice.diceInputs.pop_back();
            dice.UpdateNumbersDisplay();
            break;
        case Inbound::Kind::PawnNumber:
            ApplyPawnNumber(*seat, message.first, message.second);
            break;
        case Inbound::Kind::NextTurn:
        case Inbound::Kind::Left:
            break;
    }
}

Player* TempScript::SeatOf(const std::string& senderId) const {
    PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr) return nullptr;
    for (Player* p : m->activePlayers) {
        if (p->playerID == senderId) return p;
    }
    return nullptr;
}

void TempScript::NextTurn() {
    Receive({Inbound::Kind::NextTurn, {}});
}

void TempScript::NumberReceived(const std::string& senderId, int number) {
    if (KnownSender(senderId)) Receive({Inbound::Kind::Number, senderId, number});
}

void TempScript::RollReceived(const std::string& senderId) {
    if (KnownSender(senderId)) Receive({Inbound::Kind::Roll, senderId});
}

void TempScript::RedoReceived(const std::string& senderId) {
    if (KnownSender(senderId)) Receive({Inbound::Kind::Redo, senderId});
}

void TempScript::PawnNumberReceived(const std::string& senderId, int pawnNumber, int diceNumber) {
    if (KnownSender(senderId))
        Receive({Inbound::Kind::PawnNumber, senderId, pawnNumber, diceNumber});
}

bool TempScript::KnownSender(const std::string& senderId) const {
    if (SeatOf(senderId) != nullptr) return true;
    engine::log::Warn("match message from '{}', who has no seat; ignored", senderId);
    return false;
}

void TempScript::ApplyPawnNumber(Player& seat, int pawnNumber, int diceNumber) {
    const std::string& senderId = seat.playerID;
    Pawn* pawn = nullptr;
    for (Pawn* p : seat.pawns) {
        if (p != nullptr && p->pawnNumber == pawnNumber) {
            pawn = p;
            break;
        }
    }
    if (pawn == nullptr) return;
    std::vector<int>& values = seat.myDice->diceInputs;
    // A move must use a value the seat rolled and fit the board; anything else would walk
    // a pawn off its column, so it is refused.
    if (!Contains(values, diceNumber) || (!pawn->isLocked && !pawn->CanMove(diceNumber))) {
        engine::log::Warn("move of pawn {} by {} from '{}' does not fit the seat's values; ignored",
                          pawnNumber, diceNumber, senderId);
        return;
    }
    if (pawn->isLocked) {
        if (diceNumber != 6) return;
        rules::RemoveFirst(values, 6);
        pawn->Unlock(true);
        return;
    }
    rules::RemoveFirst(values, diceNumber);
    pawn->Move(diceNumber);
}

void TempScript::MessageReceived(const std::string& senderId, int messageIndex) {
    if (Player* seat = SeatOf(senderId)) seat->ShowMessage(messageIndex);
}

void TempScript::MessageReceived(const std::string& senderId, const std::string& message) {
    if (Player* seat = SeatOf(senderId)) seat->ShowMessage(message);
}

void TempScript::SetMultiplayerGame() {
    world().dispatcher().Post([this, token = std::weak_ptr<void>(LifeToken())] {
        if (token.expired()) return;
        MatchNetwork& net = MatchNetwork::Instance();
        PlayersManager* m = PlayersManager::defaultManager();
        if (m == nullptr) {
            net.SetUpdateListener(this);
            return;
        }
        std::vector<RoomMember> members = net.CurrentRoomMembers();
        std::stable_sort(
            members.begin(), members.end(),
            [](const RoomMember& a, const RoomMember& b) { return a.actorNumber < b.actorNumber; });
        const std::string mine = net.GetMyParticipantId();
        for (std::size_t i = 0; i < members.size() && i < m->activePlayers.size(); ++i) {
            Player& seat = *m->activePlayers[i];
            const RoomMember& member = members[i];
            seat.SetPlayerID(member.userId);
            if (waitingRoom == nullptr || seat.myDice == nullptr) continue;
            LudoDice& dice = *seat.myDice;
            if (member.userId == mine) {
                if (dice.playerName != nullptr) dice.playerName->text = waitingRoom->own.name;
                if (dice.playerPhoto != nullptr)
                    dice.playerPhoto->sprite = waitingRoom->own.picture;
                continue;
            }
            for (std::size_t s = 0; s < waitingRoom->opponents.size(); ++s) {
                const OpponentSlot& slot = waitingRoom->opponents[s];
                if (slot.userID != member.userId) continue;
                if (dice.playerName != nullptr) dice.playerName->text = slot.name;
                if (dice.playerPhoto != nullptr) dice.playerPhoto->sprite = slot.picture;
                if (waitingRoom->SetUserID) {
                    waitingRoom->SetUserID(s, member.userId, member.actorNumber, member.avatarID);
                }
            }
        }
        // The seats know their players now, so messages kept for the match find them.
        net.SetUpdateListener(this);
        // A player who left between the full room and this set-up has no member here; the
        // seat is theirs all the same and counts as left, so nobody waits for it.
        for (std::size_t i = members.size(); i < m->activePlayers.size(); ++i) {
            const std::string gone = "gone-" + std::to_string(i);
            m->activePlayers[i]->SetPlayerID(gone);
            m->SetPlayerLeft(gone);
        }
        net.HideMPStatus();
        Invoke("Play", 2, [this] { Play(); });
        LoadPrizeInfo();
        if (m->remainingPlayers() <= 1) Invoke("GameOver", 3, [this] { GameOver(); });
    });
}

void TempScript::SetFakeMultiplayerGame() {
    world().dispatcher().Post([this, token = std::weak_ptr<void>(LifeToken())] {
        if (token.expired()) return;
        // Every seat wears what its waiting-room slot showed: the computer picture against
        // the computer, each person's face in pass and play, so the board swaps nothing for
        // the default avatar. The local seat keeps the player's own picture and name.
        const bool fake = PlayersManager::gameType == GameType::FakeMultiplayer;
        const bool passAndPlay = PlayersManager::gameType == GameType::OfflineMultiplayer;
        if (!fake && !passAndPlay && PlayersManager::gameType != GameType::VSComputer) return;
        if (fake) MatchNetwork::Instance().SetUpdateListener(this);
        PlayersManager* m = PlayersManager::defaultManager();
        if (m == nullptr || waitingRoom == nullptr) return;
        for (Player* seat : m->activePlayers) {
            LudoDice* dice = seat->myDice;
            if (seat == m->me()) {
                // Pass and play: the first player keeps the face the waiting room showed.
                if (passAndPlay && dice != nullptr && dice->playerPhoto != nullptr) {
                    dice->playerPhoto->sprite = waitingRoom->own.picture;
                }
                if (!fake) continue;
                if (dice != nullptr && dice->playerName != nullptr) {
                    dice->playerName->text = waitingRoom->own.name;
                }
                if (dice != nullptr && dice->playerPhoto != nullptr) {
                    dice->playerPhoto->sprite = waitingRoom->own.picture;
                }
                seat->SetPlayerID("1");
                continue;
            }
            for (const OpponentSlot& slot : waitingRoom->opponents) {
                if (!slot.shown || slot.userID != seat->playerID || dice == nullptr) continue;
                if (dice->playerName != nullptr) dice->playerName->text = slot.name;
                if (dice->playerPhoto != nullptr) dice->playerPhoto->sprite = slot.picture;
            }
        }
    });
}

}  // namespace game
