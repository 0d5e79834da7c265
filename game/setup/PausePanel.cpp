#include "game/setup/PausePanel.h"

#include <algorithm>
#include <cassert>

#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "game/ads/AdPlacements.h"
#include "game/match/Player.h"
#include "game/match/PlayersManager.h"
#include "game/match/TempScript.h"
#include "game/match/rules/Prize.h"
#include "game/shell/AudioManager.h"
#include "game/shell/LocalizedLabel.h"
#include "game/shell/SceneLoader.h"
#include "game/shell/UiKit.h"

namespace game {

namespace {
bool MatchEnded() {
    const PlayersManager* m = PlayersManager::defaultManager();
    return m != nullptr && m->isGameOver;
}
// The place the local seat has won, from 1, while the match goes on; 0 when it has not
// finished. In pass and play the panel speaks to whoever holds the phone and the match is
// everybody's at once, so no seat there has a place of its own to leave with.
int PlaceWon() {
    const PlayersManager* m = PlayersManager::defaultManager();
    if (m == nullptr || m->isGameOver) return 0;
    if (PlayersManager::gameType == GameType::OfflineMultiplayer) return 0;
    const Player* local = m->me();
    if (local == nullptr || !local->hasFinished()) return 0;
    const auto it = std::find(m->winners.begin(), m->winners.end(), local);
    if (it == m->winners.end()) return 0;
    return static_cast<int>(it - m->winners.begin()) + 1;
}
}  // namespace

void MatchPause::Awake() {
    assert(panel != nullptr && note != nullptr && flow != nullptr);
    panel->SetActive(false);
    // The back key pauses the match, or resumes it when the panel is up. Panels over the
    // match (a profile, the chat) close first; the results screen has its own buttons.
    world().AddBackHandler(
        *this,
        [this] {
            const PlayersManager* m = PlayersManager::defaultManager();
            if (m != nullptr && m->isGameOver) return false;
            // On the way home through the quit flow the key changes nothing.
            if (quitAd != nullptr && quitAd->adLoadingPanel->activeSelf()) return true;
            if (open()) {
                Resume();
            } else {
                Open();
            }
            return true;
        },
        engine::World::BackOrder::Screen);
}

void MatchPause::Update() {
    if (!open()) return;
    // The match ended with the panel up (the last opponent left, the deciding move of
    // another phone): its results take over.
    if (MatchEnded()) {
        Resume();
        return;
    }
    // Online the match goes on behind the panel, and the computer may finish the seat.
    if (PlaceWon() != notedPlace_) ShowNote();
}

void MatchPause::ShowNote() {
    notedPlace_ = PlaceWon();
    if (notedPlace_ == 0) {
        Localize(*note,
                 PlayersManager::isMultiplayer ? "match.pause_note_online" : "match.pause_note");
        return;
    }
    const int share =
        rules::PrizeShare(PlayersManager::numberOfPlayers, notedPlace_, PlayersManager::prize);
    if (share > 0) {
        Localize(*note, "match.pause_note_finished_prize",
                 {std::to_string(notedPlace_), std::to_string(share)});
    } else {
        Localize(*note, "match.pause_note_finished", {std::to_string(notedPlace_)});
    }
}

void MatchPause::OnDestroy() {
    if (open()) world().clock().SetTimeScale(1);
}

void MatchPause::Open() {
    if (open() || MatchEnded()) return;
    ShowNote();
    panel->SetActive(true);
    panel->SetAsLastSibling();
    if (!PlayersManager::isMultiplayer) world().clock().SetTimeScale(0);
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->StopDiceRollSound();
        audio->StopTimerSound();
    }
}

void MatchPause::Resume() {
    panel->SetActive(false);
    world().clock().SetTimeScale(1);
}

void MatchPause::Leave() {
    // A tap that reaches the panel after the end: the results are on their way.
    if (MatchEnded()) {
        Resume();
        return;
    }
    // The seat's place is won; the results rank it, pay its share once and leave the room.
    if (PlaceWon() > 0) {
        Resume();
        flow->LeaveFinishedSeat();
        return;
    }
    // Online the seat is given up now, not after the quit flow's wait: the other phones
    // would wait meanwhile for a player who has gone.
    if (PlayersManager::isMultiplayer) flow->LeaveMPGame();
    if (quitAd != nullptr) {
        quitAd->AdBeforeHome();
        return;
    }
    GoHome();
}

void MatchPause::GoHome() {
    Resume();
    if (PlayersManager::isMultiplayer) flow->LeaveMPGame();
    SceneLoader::LoadScene("home", false);
    SceneLoader::LoadInBackground("home");
}

MatchPause& BuildPausePanel(engine::GameObject& matchRoot, TempScript& flow) {
    using engine::Vec2;
    engine::GameObject& root = kit::Node(matchRoot, "Pause", {360, 640}, {720, 1280});
    auto& pause = root.AddComponent<MatchPause>();
    pause.flow = &flow;
    kit::MakeButton(root, "PauseButton", "ui/button_pause.png", {360, 1140}, {56, 56}, "",
                    [&pause] { pause.Open(); });

    engine::GameObject& panel = kit::Node(root, "PausePanel", {360, 640}, {720, 1280});
    engine::GameObject& card = kit::PopupCard(panel, {360, 640}, {560, 420}, "");
    Localize(kit::Label(card, "Title", "", {360, 500}, {480, 70}, 42, kit::kInk, true),
             "match.pause");
    engine::ui::Text& note = kit::Label(card, "Note", "", {360, 610}, {470, 110}, 26, kit::kInk);
    note.style.wrap = true;
    pause.note = &note;  // its text is chosen when the panel opens
    // Leaving is the destructive choice: never the green button.
    auto& resume = kit::MakeButton(card, "Resume", "ui/button_primary.png", {480, 745}, {200, 76},
                                   "Resume", [&pause] { pause.Resume(); });
    Localize(*resume.gameObject().Find("Label")->GetComponent<engine::ui::Text>(), "match.resume");
    auto& leave = kit::MakeButton(card, "Leave", "ui/button_secondary.png", {240, 745}, {200, 76},
                                  "Leave", [&pause] { pause.Leave(); });
    Localize(*leave.gameObject().Find("Label")->GetComponent<engine::ui::Text>(),
             "match.leave_yes");
    pause.panel = &panel;

    // The way home: a waiting panel while an interstitial loads, then the hidden home
    // trigger, whose click ends the match for this player.
    engine::GameObject& leaving = kit::Node(root, "QuitAdPanel", {360, 640}, {720, 1280});
    kit::AddImage(leaving, "", engine::Color{0, 0, 0, 0.7f});
    kit::Picture(leaving, "Spinner", "ui/spinner.png", {360, 600}, {120, 120});
    Localize(
        kit::Label(leaving, "Text", "", {360, 720}, {600, 60}, 34, engine::Color::White(), true),
        "ads.loading");
    leaving.SetActive(false);
    engine::GameObject& trigger = kit::Node(root, "HomeTrigger", {0, 0}, {0, 0});
    auto& home = trigger.AddComponent<engine::ui::Button>();
    home.onClick.AddListener([&pause] { pause.GoHome(); });
    trigger.SetActive(false);
    auto& quit = root.AddComponent<QuitAd>();
    quit.adLoadingPanel = &leaving;
    quit.homeTriggerButton = &home;
    pause.quitAd = &quit;
    return pause;
}

}  // namespace game
