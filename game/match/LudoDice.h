#pragma once

// A seat's dice panel: the dice with its weighted faces, the values of the current turn,
// the 30-second roll and move timers that hand an idle seat to the computer, the paid
// redo offer, and the panel's name, picture, arrow, bot indicator and status marks.

#include <array>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace engine::ui {
class Animator;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class MessageUI;

class Player;

class LudoDice : public engine::Component {
 public:
    engine::GameObject* joinAudioButton = nullptr;
    engine::GameObject* leaveAudioButton = nullptr;
    std::string sprite_left = "dice/status_left.png";
    std::string sprite_1st = "dice/status_1st.png";
    std::string sprite_2nd = "dice/status_2nd.png";
    std::string sprite_3rd = "dice/status_3rd.png";
    engine::GameObject* lockImage = nullptr;  // carries a engine::ui::Image
    engine::GameObject* crown = nullptr;
    engine::GameObject* arrow = nullptr;
    engine::GameObject* btn_message = nullptr;
    MessageUI* messageUI = nullptr;  // the seat's chat bubble; none without pictures
    engine::GameObject* btn_message2 = nullptr;
    engine::GameObject* boatUI = nullptr;
    engine::GameObject* waitUI = nullptr;  // carries a engine::ui::Image
    std::array<std::string, 6> numbers{"dice/face_1.png", "dice/face_2.png", "dice/face_3.png",
                                       "dice/face_4.png", "dice/face_5.png", "dice/face_6.png"};
    engine::ui::Image* diceImage = nullptr;
    // The rolling animation on the dice: enabled while rolling, its trigger "reset" starts
    // the next roll from its first frame. None in a match built without pictures.
    engine::ui::Animator* animator = nullptr;
    Player* owner = nullptr;
    engine::ui::Image* playerPhoto = nullptr;
    engine::ui::Text* playerName = nullptr;
    engine::ui::Image* timerImage = nullptr;
    engine::ui::Image* redoTimerImage = nullptr;
    int diceInput = 0;
    int lastInput = 0;
    float timer = 0;
    float maxTime = 30;
    bool isMyTurn = false;
    bool disabled = false;
    std::vector<engine::ui::Image*> displayNumberImages;
    bool musicWasOn = false;
    // The background music channel's mixer name; empty when the panel has none.
    std::string bgmAudioMixer;
    std::vector<int> _history;
    bool takeTurnTimer = false;
    std::vector<int> diceInputs;
    int maxRedos = 3;
    int redosDone = 0;
    bool skipRedo = false;
    engine::GameObject* redoGO = nullptr;
    float maxRedoDelay = 2;
    float redoDelay = 0;
    bool redo = false;

    bool HandlesPointer() const override { return true; }

    void Activate();
    void DeActivate();
    void RollDice();
    void SR() { StopRolling(-1); }
    void ForceRoll();
    void StopRolling(int number);
    bool hasTwoSixes() const;
    void ClearHistory(bool clearInputs);
    void UpdateNumbersDisplay();
    void Reset();
    void SetInput(int number);
    bool CanRedo() const;
    void RedoRoll();
    void TimedOut();
    void ActivateBot();
    void ShowWaitUI();
    void PlaySound();
    void InitVoiceChat();
    void ShowProfile();
    void LoadInfo() {}

    bool localSeat() const;
    bool redoShown() const { return redoGO != nullptr && redoGO->activeSelf(); }

 protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnTap() override { RollDice(); }

 private:
    engine::Routine RedoDelay(int number);
    void ShowFace(int value);
    // Set when this panel muted the music for the match; it restores it when destroyed.
    bool mutedMusic_ = false;
};

}  // namespace game
