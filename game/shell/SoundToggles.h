#pragma once

// The sound settings' buttons and the buttons' own sound and idle animation:
//   MusicScript    home-screen music toggle: "music" and its own key, mixer 1 / -80 dB
//   SoundScript    home-screen toggle of one key ("sfx", "bgm", "viberation")
//   MusicGameplay  the match screen's music buttons, mixer -10 / -80 dB
//   ButtonSound    the click of a button
//   ButtonAnimations  a random idle animation number for a button's animator
// Every toggle keeps its state in the preference store only, so it survives restarts.

#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace engine::ui {
class Image;
}

namespace game {

class MusicScript : public engine::Component {
 public:
    std::string key = "music";
    std::string musicOn;   // sprite shown while on
    std::string musicOff;  // sprite shown while off
    engine::ui::Image* musicButton = nullptr;
    std::string audioMixer;  // empty: no mixer

    void MusicOnOff();

 protected:
    void Start() override;
};

class SoundScript : public engine::Component {
 public:
    std::string key = "sfx";
    std::string musicOn;
    std::string musicOff;
    engine::ui::Image* musicButton = nullptr;
    std::string audioMixer;

    void MusicOnOff();

 protected:
    void Start() override;
};

class MusicGameplay : public engine::Component {
 public:
    engine::GameObject* musicOn = nullptr;   // the button shown while music plays
    engine::GameObject* musicOff = nullptr;  // the button shown while it is off
    std::string audioMixer;

    void MusicOn();   // tapped while music is on: turns it off
    void MusicOff();  // tapped while music is off: turns it on

 protected:
    void Start() override;
};

class ButtonSound : public engine::Component {
 public:
    void OnClick();
};

class ButtonAnimations : public engine::Component {
 public:
    void ChangeAnim();

 protected:
    void Start() override;
};

}  // namespace game
