#pragma once

// The match's pause panel: the pause button and the back key open it, Resume closes it and
// Leave ends the match for the local player and goes home. A match on one phone stands
// still while the panel is up (time scale 0); an online match goes on for the others, so
// there the panel leaves the time alone. A local seat that has finished while others play
// on has won its place: its Leave ends the match with the results, which pay its share.
// When the match ends the panel closes; the results are the way home then.

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace engine::ui {
class Text;
}

namespace game {

class QuitAd;
class TempScript;

class MatchPause : public engine::Component {
 public:
    engine::GameObject* panel = nullptr;
    engine::ui::Text* note = nullptr;  // what leaving means for this seat now
    TempScript* flow = nullptr;
    // Leaving goes home through an interstitial when set.
    QuitAd* quitAd = nullptr;

    void Open();
    void Resume();
    // Leave ends an online match for the local player at once and asks for the way home
    // through the quit flow; GoHome opens home (the quit flow's home trigger). A finished
    // seat's Leave ends the match through its results instead.
    void Leave();
    void GoHome();
    bool open() const { return panel != nullptr && panel->activeSelf(); }

 protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

 private:
    void ShowNote();
    int notedPlace_ = 0;  // the place the note speaks of; 0 for a seat still playing
};

// Adds the pause button and its panel to the match screen, under the results screen.
MatchPause& BuildPausePanel(engine::GameObject& matchRoot, TempScript& flow);

}  // namespace game
