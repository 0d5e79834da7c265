/*
 * A tap on a highlighted pawn either plays the only dice value or opens a panel of values, and the
 * choice goes to the current player. Unlock and Move start a coroutine that walks square by square
 * and reports its end through MoveFinished. The rules functions decide what is allowed; this code
 * keeps the numbers they read (steps, square, locked flag) and the picture in step with them.
 * Start has to run before the rest, since it records the yard position and the first square. The
 * badges and the waypoint hopper at the end work apart from the pawns.
 */
#include "game/match/Pawn.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/match/LudoBoard.h"
#include "game/match/LudoDice.h"
#include "game/match/MatchLog.h"
#include "game/match/MatchServices.h"
#include "game/match/Player.h"
#include "game/match/PlayersManager.h"
#include "game/match/rules/PawnLayout.h"

namespace game {

namespace {
// Right limit for the value panel when there is no board, or a board without width, to measure.
constexpr float kScreenWidth = 720;
// The value panel keeps this far inside the board's frame; below the pawn it sits this far
// under the pawn's centre.
constexpr float kPanelMargin = 12;
constexpr float kPanelBelow = 70;

// A null seat is never local. Online, this keeps sends to the local player's own pawns and ignores
// taps during another player's turn.
bool IsLocalSeat(const Player* seat) {
    return seat != nullptr && seat->playerID == MatchNetwork::Instance().GetMyParticipantId();
}
}  // namespace

ValueButton& ValueButton::Create(engine::GameObject& panel, Pawn& pawn) {
    engine::GameObject& o = panel.AddChild("ValueButton");
    o.transform().size = {76, 76};
    o.transform().SetPosition(panel.transform().position());
    o.AddComponent<engine::ui::Image>().sprite = "ui/button_round.png";
    auto& b = o.AddComponent<ValueButton>();
    b.pawn = &pawn;
    b.button = &o.AddComponent<engine::ui::Button>();
    engine::GameObject& label = o.AddChild("Label");
    label.transform().size = {76, 76};
    label.transform().SetPosition(panel.transform().position());
    auto& text = label.AddComponent<engine::ui::Text>();
    text.style.size = 40;
    text.style.bold = true;
    text.color = engine::Color::White();
    b.label = &label;
    return b;
}

void ValueButton::Show(int value, bool usable) {
    const std::string digits = std::to_string(value);
    // NumberButtonTaped reads the value back from this name, so it has to stay plain decimal
    // digits; the label is only for the eye.
    gameObject().SetName(digits);
    if (label != nullptr) {
        if (auto* text = label->GetComponent<engine::ui::Text>()) text->text = digits;
    }
    if (button != nullptr) button->SetInteractable(usable);
    gameObject().SetActive(true);
}

void ValueButton::OnTap() {
    // A value the pawn cannot use is shown greyed and does nothing.
    if (button != nullptr && !button->interactable()) return;
    if (pawn != nullptr) pawn->NumberButtonTaped(*this);
}

void Pawn::Start() {
    if (pawn != nullptr && animator == nullptr)
        animator = pawn->GetComponent<engine::ui::Animator>();
    if (displayButtonsContainer != nullptr) displayButtonsContainer->SetActive(false);
    // Recorded before anything moves the pawn: Reset and LockPawn bring it back to this spot.
    initialPosition = transform().position();
    if (board == nullptr) board = world().FindObjectOfType<LudoBoard>();
    if (board != nullptr) {
        currentTarget = board->StartPoint(color);
        if (currentTarget != nullptr) worldPosition = currentTarget->worldPosition;
    }
    // Runs before the reparenting below, because Highlight may adopt child 0 as the ring, and the
    // ring and picture stop being children of this object once they move to the board's holder.
    Highlight(false);
    if (board != nullptr && board->pawnsHolder != nullptr) {
        if (highlighter != nullptr) highlighter->SetParent(board->pawnsHolder, true);
        if (pawn != nullptr) pawn->SetParent(board->pawnsHolder, true);
    }
}

// Returns 0 both for the first pawn and when the owner is missing or does not list this pawn, so 0
// does not prove membership.
int Pawn::IndexInSeat() const {
    if (owner == nullptr) return 0;
    for (int k = 0; k < static_cast<int>(owner->pawns.size()); ++k) {
        if (owner->pawns[k] == this) return k;
    }
    return 0;
}

bool Pawn::highlighted() const {
    return highlighter != nullptr && highlighter->activeSelf();
}

// After Start the picture and ring may hang under the board's holder instead of this object, so
// they no longer follow it and all three are placed together.
void Pawn::PlaceAll(engine::Vec3 position) {
    transform().SetPosition(position);
    if (pawn != nullptr) pawn->transform().SetPosition(position);
    if (highlighter != nullptr) highlighter->transform().SetPosition(position);
}

// Takes the present spot as the yard position, so call it only while the pawn stands in its yard.
void Pawn::ResetInitialPosition() {
    transform().SetRotation(0);
    if (pawn != nullptr) pawn->transform().SetRotation(0);
    initialPosition = transform().position();
}

// Puts the pawn back in its yard at once, locked and with no steps. It also points currentTarget
// at the start square, which the next Unlock relies on. The walk is left alone when this is called
// from inside its own MoveFinished call, since that routine is still executing and is about to end
// by itself.
void Pawn::Reset() {
    // A walk still running would carry the pawn out of its yard again.
    if (walk_.running() && !insideWalk_) StopRoutine(walk_);
    jumping = false;
    travelledSteps = 0;
    stepsToMove = 0;
    isLocked = true;
    SetSize(0, false);
    if (board != nullptr) currentTarget = board->StartPoint(color);
    if (currentTarget != nullptr) worldPosition = currentTarget->worldPosition;
    Highlight(false);
    PlaceAll(initialPosition);
    if (pawn != nullptr) pawn->transform().localScale = {1, 1, 1};
}

// Without an owner only the square counts, and a negative worldPosition is safe too. With one, the
// rules get the state of the whole seat.
bool Pawn::isSafe() const {
    if (owner == nullptr) {
        return rules::IsSafeSquare(worldPosition) || worldPosition < 0;
    }
    return rules::IsSafe(owner->SeatState(), IndexInSeat());
}

void Pawn::Highlight(bool highlight) {
    if (highlighter == nullptr && gameObject().childCount() > 0) {
        highlighter = gameObject().child(0);
    }
    if (highlighter != nullptr) {
        highlighter->SetActive(highlight);
        highlighter->SetAsLastSibling();
    }
    // Raised after the ring, so the picture is drawn over it.
    if (pawn != nullptr) pawn->SetAsLastSibling();
    if (animator != nullptr) {
        // Clears the opposite trigger first, so a request still pending from an earlier call
        // cannot undo this one.
        animator->ResetTrigger(highlight ? "idle" : "highlight");
        animator->SetTrigger(highlight ? "highlight" : "idle");
    }
}

// Brings the pawn out with a walk of one step onto currentTarget, which Start or Reset set to the
// start square. The pawn then has travelledSteps 1, so hasWon needs 56 more steps. Online, the
// exit is sent as a pawn choice with dice value 6.
void Pawn::Unlock(bool /*notify*/) {
    if (PlayersManager::isMultiplayer && IsLocalSeat(owner)) {
        MatchNetwork::Instance().SendPawnNumber(pawnNumber, 6);
    }
    if (owner != nullptr && owner->myDice != nullptr) owner->myDice->Reset();
    if (owner != nullptr) {
        MatchLog::Unlock(world().clock().timeSinceLevelLoad(), owner->SeatIndex(), IndexInSeat());
    }
    stepsToMove = 1;
    walk_ = StartRoutine(Jump());
    // Cleared when the walk is started, not on arrival, so the rules already see the pawn as out
    // of its yard.
    isLocked = false;
}

void Pawn::Move(int steps) {
    if (owner != nullptr) {
        // The pawn is leaving its stack: its own picture returns to full place and size, a single
        // pawn left behind does the same, and several are restacked in order 0, 1, 2.
        const std::vector<Pawn*> left = owner->OverlapedSomeone(*this);
        SetSize(0, false);
        if (left.size() == 1) {
            left[0]->SetSize(0, false);
        } else {
            for (std::size_t k = 0; k < left.size(); ++k) {
                left[k]->SetSize(static_cast<int>(k), false);
            }
        }
        if (PlayersManager::isMultiplayer && IsLocalSeat(owner)) {
            MatchNetwork::Instance().SendPawnNumber(pawnNumber, steps);
        }
        if (owner->myDice != nullptr) owner->myDice->Reset();
        MatchLog::Move(world().clock().timeSinceLevelLoad(), owner->SeatIndex(), IndexInSeat(),
                       steps);
    }
    // Added rather than assigned, so a move given during a walk lengthens it: with 2 squares still
    // to go, a 3 makes 5. The running Jump picks up the new count, and a second routine would
    // fight it over the position.
    stepsToMove += steps;
    if (jumping) return;
    if (board != nullptr) currentTarget = board->GetNextTarget(*this);
    walk_ = StartRoutine(Jump());
}

// Walks one square per pass until stepsToMove runs out. The caller sets currentTarget and
// stepsToMove before starting it; each later target is fetched here after the counters are
// updated. At 550 units a second, a square 55 units away takes 0.1 s.
engine::Routine Pawn::Jump() {
    while (true) {
        // Repeated for each square, so the turn timer stays off if something switches it on during
        // a long walk.
        if (owner != nullptr && owner->myDice != nullptr) owner->myDice->takeTurnTimer = false;
        jumping = true;
        if (currentTarget == nullptr) {
            // Nowhere to step (a move longer than the way home): the move ends here.
            engine::log::Warn("pawn {} of {} has no square to step onto; its move ends", pawnNumber,
                              ToString(color));
            stepsToMove = 0;
            jumping = false;
            insideWalk_ = true;
            if (_eventsHandler != nullptr) _eventsHandler->MoveFinished(*this);
            insideWalk_ = false;
            co_return;
        }
        CallHook(MatchServices::Instance().PlayJumpSound);
        const engine::Vec3 target = currentTarget->position();
        const engine::Vec3 start = transform().position();
        // A square on the very spot of the pawn takes one frame rather than dividing by 0.
        const float duration = std::max(engine::Distance(start, target) / kWalkSpeed, 1e-4f);
        float t = 0;
        // t is the fraction of the way covered. The last frame usually jumps past 1 and leaves the
        // loop, so the pawn is then set exactly on the square.
        while (t <= 1) {
            PlaceAll(engine::Lerp(start, target, engine::Clamp01(t)));
            co_await engine::NextFrame{};
            t += world().clock().deltaTime() / duration;
        }
        PlaceAll(target);
        ++travelledSteps;
        --stepsToMove;
        // Updated before isSafe, MoveFinished and GetNextTarget are called, as they look at the
        // pawn's current numbers.
        worldPosition = currentTarget->worldPosition;
        if (stepsToMove <= 0) {
            jumping = false;
            // Past the last track step the pawn is on its way home, where the safe sound is not
            // played.
            if (isSafe() && travelledSteps <= rules::kLastTrackStep) {
                CallHook(MatchServices::Instance().PlaySafeSound);
            }
            // The handler may call Reset on this very pawn. The flag stops Reset from stopping the
            // routine that is making the call. jumping is already false here, so a Move from the
            // handler starts a new walk instead of extending this one.
            insideWalk_ = true;
            if (_eventsHandler != nullptr) _eventsHandler->MoveFinished(*this);
            insideWalk_ = false;
            co_return;
        }
        currentTarget = board != nullptr ? board->GetNextTarget(*this) : nullptr;
    }
}

// The handle is returned and not kept in walk_, so the Reset at the end of LockPawn does not try
// to stop the routine it runs in.
engine::RoutineHandle Pawn::StartLockPawn() {
    return StartRoutine(LockPawn());
}

// Slides straight to the yard in 0.3 s whatever the distance. Steps, square and lock change only
// in the Reset at the end, so until then the pawn still reports its old square.
engine::Routine Pawn::LockPawn() {
    jumping = true;
    const engine::Vec3 start = transform().position();
    float t = 0;
    while (t <= 1) {
        PlaceAll(engine::Lerp(start, initialPosition, engine::Clamp01(t)));
        co_await engine::NextFrame{};
        t += world().clock().deltaTime() / kReturnSeconds;
    }
    Reset();
    if (KillCry::Instance != nullptr) KillCry::Instance->ShowAtPosition(transform().position());
}

// True when the rules accept the pawn for the list of values; a pawn without an owner counts as
// having captured nobody.
bool Pawn::CanMove(const std::vector<int>& numbers) const {
    const bool killed = owner != nullptr && owner->hasKilledSomeone;
    return rules::CanMove(State(), numbers, PlayersManager::gameMode, killed);
}

bool Pawn::CanMove(int number) const {
    const bool killed = owner != nullptr && owner->hasKilledSomeone;
    return rules::CanMove(State(), number, PlayersManager::gameMode, killed);
}

bool Pawn::CanWin(int steps) const {
    return rules::CanWin(State(), steps);
}

// Works from the number of values held: none does nothing, one is played at once, and several open
// the value panel, or close it if it was already open on this pawn.
void Pawn::OnTap() {
    if (!highlighted() || owner == nullptr || owner->myDice == nullptr) return;
    PlayersManager* manager = PlayersManager::defaultManager();
    Player* current = manager != nullptr ? manager->currentPlayer() : nullptr;
    // No value panel while a pawn is still on its way: its move has not ended yet.
    if (current == nullptr || manager->pawnMoving()) return;
    if (PlayersManager::isMultiplayer && !IsLocalSeat(current)) return;

    LudoDice& dice = *owner->myDice;
    const std::size_t n = dice.diceInputs.size();
    if (n > 1) {
        dice.skipRedo = true;
        // Read before HideAllContainers, which closes this pawn's panel too; afterwards a second
        // tap could not be told from a first.
        const bool wasShown =
            displayButtonsContainer != nullptr && displayButtonsContainer->activeSelf();
        owner->HideAllContainers();
        if (wasShown || displayButtonsContainer == nullptr) return;
        // Buttons are kept and reused, so those left from a longer list must be hidden first.
        for (ValueButton* b : displayButtons) b->gameObject().SetActive(false);
        // Enough buttons for every value the seat holds.
        while (displayButtons.size() < n) {
            displayButtons.push_back(&ValueButton::Create(*displayButtonsContainer, *this));
        }
        for (std::size_t i = 0; i < n; ++i) {
            ValueButton& b = *displayButtons[i];
            const int value = dice.diceInputs[i];
            b.Show(value, CanMove(value));
            // Centres sit 87 units apart, the first 48.5 from the panel's left edge: three values
            // give 48.5, 135.5 and 222.5. With buttons 76 wide that leaves gaps of 11.
            b.gameObject().transform().localPosition = {
                -rules::ValuePanelWidth(static_cast<int>(n)) / 2 + 5 + 43.5f +
                    87.0f * static_cast<float>(i),
                0, 0};
            b.gameObject().SetActive(true);
        }
        engine::Transform& panel = displayButtonsContainer->transform();
        // Set before the panel is measured below, since the sideways shift depends on the new
        // width.
        panel.size.x = rules::ValuePanelWidth(static_cast<int>(n));
        displayButtonsContainer->SetActive(true);
        const engine::Vec2 center = panel.WorldCenter();
        const engine::Vec2 size = panel.WorldSize();
        // The panel stays inside the board's frame: sideways in steps, and below the pawn
        // when there is no room above it.
        float minX = 0, maxX = kScreenWidth, minY = 0;
        if (board != nullptr) {
            const engine::Vec2 boardCenter = board->transform().WorldCenter();
            const engine::Vec2 boardSize = board->transform().WorldSize();
            if (boardSize.x > 0) {
                // A board 720 wide centred at x 360 gives limits of 12 and 708.
                minX = boardCenter.x - boardSize.x / 2 + kPanelMargin;
                maxX = boardCenter.x + boardSize.x / 2 - kPanelMargin;
                minY = boardCenter.y - boardSize.y / 2 + kPanelMargin;
            }
        }
        const float dx =
            rules::ValuePanelShift(center.x - size.x / 2, center.x + size.x / 2, minX, maxX);
        engine::Vec3 p = panel.position();
        p.x += dx;
        // y grows downwards, so this tests the panel's top edge, and adding to y moves the panel
        // below the pawn.
        if (center.y - size.y / 2 < minY) p.y = transform().position().y + kPanelBelow;
        panel.SetPosition(p);
        // Moved to the end of the shared holder so that other pawns are not drawn over the panel;
        // NumberButtonTaped hands it back to this pawn.
        if (board != nullptr && board->pawnsHolder != nullptr) {
            displayButtonsContainer->SetParent(board->pawnsHolder, true);
            displayButtonsContainer->SetAsLastSibling();
        }
    } else if (n == 1) {
        dice.skipRedo = true;
        current->PawnTaped(*this, dice.diceInputs.front());
    }
}

void Pawn::NumberButtonTaped(ValueButton& button) {
    int value = 0;
    const std::string& name = button.gameObject().name();
    const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    PlayersManager* manager = PlayersManager::defaultManager();
    // The whole name must parse as a number: "5" passes, while an empty name or "5x" plays
    // nothing. The panel is closed either way.
    if (ec == std::errc() && ptr == name.data() + name.size() && manager != nullptr &&
        manager->currentPlayer() != nullptr) {
        manager->currentPlayer()->PawnTaped(*this, value);
    }
    if (displayButtonsContainer != nullptr) {
        displayButtonsContainer->SetActive(false);
        displayButtonsContainer->SetParent(&gameObject(), true);
    }
}

// Places the picture only; the pawn's own position stays on its square. With finish false, size is
// the place in a stack, 0 for the plain one, and higher places are drawn later. With finish true,
// size selects a place in the home arrangement.
void Pawn::SetSize(int size, bool finish) {
    if (pawn == nullptr) return;
    engine::Transform& picture = pawn->transform();
    if (!finish) {
        const rules::Offset o = rules::StackOffset(size);
        const engine::Vec3 at = transform().position() + engine::Vec3(o.x, o.y, 0);
        picture.SetPosition(at);
        if (highlighter != nullptr) highlighter->transform().SetPosition(at);
        const float s = rules::StackScale(size);
        picture.localScale = {s, s, 1};
        sortingOrder = size;
        if (size > 0) pawn->SetAsLastSibling();
        return;
    }
    picture.localScale = {rules::kHomeScale, rules::kHomeScale, 1};
    // y grows downwards, so a larger board y means the board's position is lower on the screen
    // than the pawn.
    const bool boardBelow =
        board != nullptr && board->transform().position().y > transform().position().y;
    const rules::HomePlace place = rules::HomeArrangement(size, boardBelow);
    // With no valid place the picture is scaled for home but stays where it is.
    if (place.valid) {
        picture.SetPosition(transform().position() +
                            engine::Vec3(place.offset.x, place.offset.y, 0));
    }
}

KillCry* KillCry::Instance = nullptr;
KillHappy* KillHappy::Instance = nullptr;

namespace {
void ShowBadge(engine::Component& badge, engine::Vec3 position) {
    // Lifts the badge 30 units above the given point.
    badge.transform().SetPosition(position + engine::Vec3(0, -30, 0));
    badge.gameObject().SetAsLastSibling();
    badge.gameObject().SetActive(true);
}
}  // namespace

void KillCry::Start() {
    Instance = this;
    gameObject().SetActive(false);
}
void KillCry::OnDestroy() {
    // Clears the pointer only if it is still this badge, so one that has since registered itself
    // stays reachable.
    if (Instance == this) Instance = nullptr;
}
void KillCry::ShowAtPosition(engine::Vec3 position) {
    ShowBadge(*this, position);
    if (auto* animator = gameObject().GetComponent<engine::ui::Animator>()) {
        animator->SetTrigger("show");
    }
    Invoke("hide", 2, [this] { hide(); });
}
void KillCry::hide() {
    gameObject().SetActive(false);
}

void KillHappy::Start() {
    Instance = this;
    gameObject().SetActive(false);
}
void KillHappy::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}
void KillHappy::ShowAtPosition(engine::Vec3 position) {
    ShowBadge(*this, position);
    Invoke("hide", 2, [this] { hide(); });
}
void KillHappy::hide() {
    gameObject().SetActive(false);
}

// Without waypoints nothing starts, which also keeps NextHop from indexing an empty list and Hop
// from taking a remainder by zero. An index of 7 with three waypoints becomes 2.
void Temp::Start() {
    if (waypoints.empty()) return;
    index = std::clamp(index, 0, static_cast<int>(waypoints.size()) - 1);
    NextHop();
}

// Half the distance serves as both height and duration: a waypoint 4 units away gives a hop 2 high
// lasting 2 s, so the ground speed is the same for long and short hops.
void Temp::NextHop() {
    const engine::Vec3 destination = waypoints[index]->transform().position();
    hopHeight = engine::Distance(transform().position(), destination) / 2;
    StartRoutine(Hop(destination, hopHeight));
}

engine::Routine Temp::Hop(engine::Vec3 destination, float duration) {
    if (hopping) co_return;
    hopping = true;
    const engine::Vec3 start = transform().position();
    const float d = std::max(duration, 1e-3f);
    float t = 0;
    while (t <= 1) {
        engine::Vec3 p = engine::Lerp(start, destination, engine::Clamp01(t));
        // Subtracting raises the object, by the full hopHeight halfway through and by nothing at
        // either end.
        p.y -= std::sin(t * 3.14159265f) * hopHeight;
        transform().SetPosition(p);
        co_await engine::NextFrame{};
        t += world().clock().deltaTime() / d;
    }
    // Cleared before NextHop, because the new Hop returns at once while it is set and the chain
    // would end. The index wraps, so after the last waypoint comes the first.
    hopping = false;
    index = (index + 1) % static_cast<int>(waypoints.size());
    NextHop();
}

}  // namespace game
