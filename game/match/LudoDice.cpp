/*
 * Runs one seat's dice panel through a turn. Activate opens the turn, RollDice starts the tumble,
 * and StopRolling settles the value and then plays, waits for a choice or passes. diceInputs holds
 * the values of the current turn, while _history holds locally drawn rolls and steers the next
 * draw. Update runs one timer for two phases, waiting for the roll (isMyTurn) and waiting for a
 * pawn choice (takeTurnTimer); when it runs out, a seat this device decides for is handed to the
 * computer.
 */
#include "game/match/LudoDice.h"

#include <algorithm>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/match/MatchLog.h"
#include "game/match/MatchServices.h"
#include "game/match/Player.h"
#include "game/match/PlayersManager.h"
#include "game/match/rules/Dice.h"
#include "game/match/rules/PawnRules.h"

namespace game {

namespace {
void Show(engine::GameObject* o, bool shown) {
    if (o != nullptr) o->SetActive(shown);
}
// FakeMultiplayer is not included, so ShowProfile can treat it separately.
bool IsOnlineType(GameType t) {
    return t == GameType::OnlineMultiplayer || t == GameType::CreatePrivateMultiplayer ||
           t == GameType::JoinPrivateMultiplayer;
}
void PassTurn(bool broadcast) {
    if (PlayersManager* m = PlayersManager::defaultManager()) m->NextTurn(broadcast);
}
}  // namespace

bool LudoDice::localSeat() const {
    return owner != nullptr && owner->playerID == MatchNetwork::Instance().GetMyParticipantId();
}

void LudoDice::Awake() {
    if (animator != nullptr) animator->SetEnabled(false);
    if (timerImage != nullptr) timerImage->gameObject().SetActive(false);
    if (playerName != nullptr) playerName->text.clear();
    Show(arrow, false);
    Show(boatUI, false);
}

void LudoDice::Start() {
    Show(joinAudioButton, false);
    Show(leaveAudioButton, false);
    UpdateNumbersDisplay();
    Show(redoGO, false);
    engine::GameObject* panel = gameObject().parent();
    engine::GameObject* top = panel != nullptr ? panel->parent() : nullptr;
    // The local player's photo and name go to the panel whose grandparent object is named
    // "Player1"; renaming that object would leave them unset.
    if (top != nullptr && top->name() == "Player1") {
        const MatchServices& s = MatchServices::Instance();
        if (s.LocalAvatar && playerPhoto != nullptr) playerPhoto->sprite = s.LocalAvatar();
        if (s.LocalDisplayName && playerName != nullptr) playerName->text = s.LocalDisplayName();
    }
}

void LudoDice::Activate() {
    const GameType type = PlayersManager::gameType;
    // In these modes the arrow marks only this device's own seat, while in offline multiplayer it
    // shows for whichever seat is active.
    if (PlayersManager::isMultiplayer || type == GameType::VSComputer ||
        type == GameType::FakeMultiplayer) {
        Show(arrow, localSeat());
    } else if (type == GameType::OfflineMultiplayer) {
        Show(arrow, true);
    }
    skipRedo = false;
    // A bought redo takes back the last value so that the new roll replaces it: {6, 3} becomes
    // {6}. The old value stays in _history.
    if (redo) {
        redo = false;
        if (!diceInputs.empty()) diceInputs.pop_back();
        UpdateNumbersDisplay();
        MatchNetwork::Instance().SendRedo();
    }
    // After 7 seconds without a roll the timer sound starts. ForceRoll and TimedOut cancel it by
    // this name, so the strings must match.
    Invoke("PlaySound", 7, [this] { PlaySound(); });
    isMyTurn = true;
    timer = 0;
    if (timerImage != nullptr) timerImage->gameObject().SetActive(true);
    Show(waitUI, false);
    // The delayed roll checks isMyTurn again, so it does nothing if the turn has closed by then.
    if (owner != nullptr && owner->isCPU) Invoke("RollDice", 1, [this] { RollDice(); });
}

void LudoDice::DeActivate() {
    Show(arrow, false);
    isMyTurn = false;
    timer = 0;
    if (timerImage != nullptr) timerImage->gameObject().SetActive(false);
}

void LudoDice::RollDice() {
    if (disabled || !isMyTurn) return;
    // ForceRoll clears isMyTurn through DeActivate, so a second tap during the tumble stops at the
    // check above.
    ForceRoll();
    if (PlayersManager::isMultiplayer && localSeat()) MatchNetwork::Instance().SendRoll();
    Invoke("SR", 0.8f, [this] { SR(); });
}

void LudoDice::ForceRoll() {
    CancelInvoke("PlaySound");
    const MatchServices& s = MatchServices::Instance();
    CallHook(s.StopTimerSound);
    CallHook(s.PlayRollSound);
    if (animator != nullptr) animator->SetEnabled(true);
    DeActivate();
}

void LudoDice::ShowFace(int value) {
    if (diceImage != nullptr && value >= 1 && value <= 6) diceImage->sprite = numbers[value - 1];
}

// Settles the roll. A number of -1 means the value is drawn here; 1 to 6 is a value supplied by
// the caller; anything else is dropped before any state changes. What follows depends on who
// decides for the seat: the computer, a local human or another device.
void LudoDice::StopRolling(int number) {
    const bool localRoll = number == -1;
    if (!localRoll && (number < 1 || number > 6)) {
        engine::log::Warn("dice value {} received for a seat is not a dice face; ignored", number);
        return;
    }
    CallHook(MatchServices::Instance().StopRollSound);
    // The dice stops on its face; the next roll tumbles from the first frame again.
    if (animator != nullptr) {
        animator->SetEnabled(false);
        animator->SetTrigger("reset");
    }

    if (localRoll) {
        PlayersManager* m = PlayersManager::defaultManager();
        // The match's own generator is used when there is a match, else the world's. Earlier draws
        // are passed in, so _history must be up to date before the next roll.
        diceInput = rules::DrawDiceValue(m != nullptr ? m->diceRandom : world().random(), _history);
        _history.push_back(diceInput);
    } else {
        diceInput = number;
    }
    ShowFace(diceInput);
    diceInputs.push_back(diceInput);
    UpdateNumbersDisplay();
    if (owner != nullptr) {
        MatchLog::Roll(world().clock().timeSinceLevelLoad(), owner->SeatIndex(), diceInput);
    }

    const bool online = PlayersManager::isMultiplayer;
    // Sent before the branches below can play or pass the turn.
    if (online && localRoll && localSeat()) MatchNetwork::Instance().SendDiceNumber(diceInput);
    if (owner == nullptr) return;

    // A playable six goes back to PlayTurn before any pawn is chosen. The six stays in diceInputs
    // and the next roll is appended to it.
    if (diceInput == 6 && owner->CanTakeTurn(diceInputs, false) > 0) {
        owner->PlayTurn();
        return;
    }
    // Opens the second timer phase: a human now has maxTime seconds to choose a pawn before
    // ActivateBot steps in.
    if (!owner->isCPU) {
        timer = 0;
        if (timerImage != nullptr) timerImage->gameObject().SetActive(true);
        takeTurnTimer = true;
    }
    if (localRoll && (online || PlayersManager::gameType == GameType::FakeMultiplayer) &&
        localSeat() && !owner->isCPU && CanRedo()) {
        Show(redoGO, true);
        StartRoutine(RedoDelay(number));
    }
    // For a seat played on another device, that device decides what happens next; this one has
    // only shown the value.
    if (online && !(localRoll && localSeat())) return;

    const int a = owner->CanTakeTurn(diceInputs, true);
    // No move is possible. While a human can still redo, the turn is not passed here; RedoDelay
    // passes it when the offer runs out.
    if (a == 0) {
        if (owner->isCPU) {
            PassTurn(true);
        } else if (!CanRedo()) {
            PassTurn(online);
        }
        return;
    }
    // A single possible move is played at once, except while the redo button shows, as moving
    // would use up the roll the player may want to replace.
    if (a == 1 && !redoShown()) {
        owner->TakeTurn();
    } else if (owner->isCPU) {
        owner->TakeTurn();
    } else if (!online && !redoShown() && rules::OnlyYardAndHome(owner->SeatState(), diceInputs)) {
        owner->TakeTurn();
    }
}

bool LudoDice::hasTwoSixes() const {
    return rules::HasTwoSixes(_history);
}

// With clearInputs false the turn's values and a running choice timer survive; with true the
// choice phase ends too.
void LudoDice::ClearHistory(bool clearInputs) {
    _history.clear();
    if (clearInputs) {
        takeTurnTimer = false;
        diceInputs.clear();
    }
    UpdateNumbersDisplay();
}

void LudoDice::UpdateNumbersDisplay() {
    for (engine::ui::Image* p : displayNumberImages) {
        if (p != nullptr) p->gameObject().SetActive(false);
    }
    const int shown = std::min(rules::VisibleValueCount(diceInputs.size()),
                               static_cast<int>(displayNumberImages.size()));
    for (int k = 0; k < shown; ++k) {
        engine::ui::Image* p = displayNumberImages[k];
        if (p == nullptr) continue;
        const int v = diceInputs[k];
        if (v >= 1 && v <= 6) p->sprite = "dice/value_" + std::to_string(v) + ".png";
        p->gameObject().SetActive(true);
        // The shown values sit centred on their row, under the dice, however many they are.
        if (const engine::GameObject* row = p->gameObject().parent()) {
            const engine::Vec3 centre = row->transform().position();
            const float step = p->transform().size.x + 4;
            // Offsets are spread evenly around the row's centre. With images 40 wide the step is
            // 44, so three values sit at -44, 0 and 44, and two at -22 and 22.
            const float x =
                centre.x + (static_cast<float>(k) - static_cast<float>(shown - 1) / 2) * step;
            p->transform().SetPosition({x, centre.y, centre.z});
        }
    }
}

void LudoDice::Reset() {
    lastInput = diceInput;
    diceInput = 0;
}

// Sets and shows a value without adding it to diceInputs or _history, so it does not count as a
// roll.
void LudoDice::SetInput(int number) {
    lastInput = diceInput;
    diceInput = number;
    if (animator != nullptr) animator->SetEnabled(false);
    ShowFace(number);
}

bool LudoDice::CanRedo() const {
    const GameType type = PlayersManager::gameType;
    // These two modes offer no redo; the others need both a redo left and at least one gem.
    if (type == GameType::OfflineMultiplayer || type == GameType::VSComputer) return false;
    return redosDone < maxRedos && CoinsAndGemsBank::GetGems() > 0;
}

// Spends the gem and raises the flag only. RedoDelay sees the flag and calls PlayTurn, and
// Activate later clears it and drops the old value.
void LudoDice::RedoRoll() {
    redo = true;
    ++redosDone;
    CoinsAndGemsBank::RemoveGems(1);
    Show(redoGO, false);
}

// Counts out the redo offer in steps of 0.05 seconds; a limit of 3 would take about 60 steps. It
// ends when the redo is bought, the time runs out or skipRedo is set. Only a run-out makes the
// move or pass that StopRolling held back.
engine::Routine LudoDice::RedoDelay(int number) {
    redoDelay = 0;
    skipRedo = false;
    bool bought = false;
    while (true) {
        if (redoDelay >= maxRedoDelay) break;
        if (redo) {
            redoDelay = maxRedoDelay;
            if (owner != nullptr) owner->PlayTurn();
            bought = true;
            break;
        }
        // Skipping jumps to the limit, so the loop ends after one more short wait.
        redoDelay = skipRedo ? maxRedoDelay : redoDelay + 0.05f;
        co_await engine::WaitSeconds{0.05f};
    }
    if (!bought) {
        redoDelay = maxRedoDelay;
        // The loop tests the time before the flag, so a redo bought during the last wait is picked
        // up here.
        if (redo) {
            if (owner != nullptr) owner->PlayTurn();
        } else if (owner != nullptr && !skipRedo &&
                   (!PlayersManager::isMultiplayer || (number == -1 && localSeat()))) {
            const bool online = PlayersManager::isMultiplayer;
            // Moves are counted afresh, with the same choices as in StopRolling: none passes the
            // turn, one is played, and several are left to a human player.
            const int b = owner->CanTakeTurn(diceInputs, true);
            if (b == 0) {
                PassTurn(online);
            } else if (b == 1 || owner->isCPU ||
                       (!online && rules::OnlyYardAndHome(owner->SeatState(), diceInputs))) {
                owner->TakeTurn();
            }
        }
    }
    skipRedo = false;
}

void LudoDice::Update() {
    if (redoTimerImage != nullptr) {
        const float fill = 1 - redoDelay / maxRedoDelay;
        redoTimerImage->fillAmount = fill;
        // Hides the button for the last twentieth of the offer: with a limit of 3, once redoDelay
        // passes 2.85. RedoDelay leaves redoDelay at the limit, which keeps the button hidden
        // afterwards.
        if (fill < 0.05f) Show(redoGO, false);
    }
    if (!isMyTurn && !takeTurnTimer) return;
    if (timer < maxTime) {
        timer += world().clock().deltaTime();
    } else {
        timer = maxTime;
        // takeTurnTimer tells the phases apart: a value has been rolled and needs a pawn, or the
        // roll itself is overdue.
        if (takeTurnTimer) {
            ActivateBot();
        } else {
            TimedOut();
        }
    }
    if (timerImage != nullptr) timerImage->fillAmount = 1 - timer / maxTime;
}

void LudoDice::TimedOut() {
    diceInput = 0;
    lastInput = 0;
    CancelInvoke("PlaySound");
    CallHook(MatchServices::Instance().StopTimerSound);
    // Only the seat's own device hands it to the computer; the others just clear the values and
    // stop the sound.
    if (PlayersManager::isMultiplayer && !localSeat()) return;
    if (owner == nullptr) return;
    // Must be set before PlayTurn, since Activate schedules an automatic roll only for a CPU seat.
    owner->isCPU = true;
    owner->PlayTurn();
    owner->HideAllContainers();
    Show(boatUI, true);
}

void LudoDice::ActivateBot() {
    if (PlayersManager::isMultiplayer && !localSeat()) return;
    if (owner == nullptr) return;
    owner->HideAllContainers();
    owner->isCPU = true;
    // Without this, Update would call ActivateBot again on the next frame, as the timer stays at
    // its limit.
    takeTurnTimer = false;
    Show(boatUI, true);
    owner->TakeTurn();
}

void LudoDice::ShowWaitUI() {
    // A seat that finished or left waits for nothing: its panel keeps its rank or leave mark.
    if (owner != nullptr && (owner->hasFinished() || owner->hasLeft)) return;
    Show(waitUI, true);
    if (waitUI != nullptr && diceImage != nullptr) {
        if (auto* p = waitUI->GetComponent<engine::ui::Image>()) diceImage->sprite = p->sprite;
    }
}

void LudoDice::PlaySound() {
    CallHook(MatchServices::Instance().PlayTimerSound);
}

void LudoDice::InitVoiceChat() {
    Show(btn_message2, true);
    if (bgmAudioMixer.empty()) return;
    if (engine::Prefs::IsOpen()) {
        engine::Prefs& prefs = engine::Prefs::Instance();
        // Remembers the player's music setting before switching it off, so that OnDestroy can put
        // it back.
        musicWasOn = prefs.GetInt("bgm", 1) == 1;
        prefs.SetInt("bgm", 0);
    } else {
        musicWasOn = true;
    }
    CallHook(MatchServices::Instance().SetMixerVolume, bgmAudioMixer, -80.0f);
    mutedMusic_ = true;
}

void LudoDice::OnDestroy() {
    // A panel that did not mute the music must not write the setting, or it would overwrite the
    // player's choice with its own default.
    if (!mutedMusic_) return;
    if (engine::Prefs::IsOpen()) engine::Prefs::Instance().SetInt("bgm", musicWasOn ? 1 : 0);
    CallHook(MatchServices::Instance().SetMixerVolume, bgmAudioMixer, musicWasOn ? 1.0f : -80.0f);
}

void LudoDice::ShowProfile() {
    PlayersManager* m = PlayersManager::defaultManager();
    const MatchServices& s = MatchServices::Instance();
    // The local player's own panel opens their own profile in every mode; for other seats, offline
    // and computer matches open nothing.
    if (m != nullptr && owner != nullptr && m->me() == owner) {
        CallHook(s.ShowUserProfile);
        return;
    }
    const GameType type = PlayersManager::gameType;
    if (type == GameType::FakeMultiplayer) {
        CallHook(s.ShowFakeProfile, playerName != nullptr ? playerName->text : std::string());
    } else if (IsOnlineType(type) && owner != nullptr) {
        CallHook(s.ShowOpponentProfile, owner->playerID);
    }
}

}  // namespace game
