/*
 * Switches sounds on and off and carries the choice into the mixer, with the preference store
 * linking the screens. A stored 1 means on, and a missing key counts as on. Each toggle reads the
 * store in Start to set its pictures and volume; its tap handlers write the new value, update both
 * and save. Toggles don't notify one another, so a change made on one screen reaches another when
 * that one's Start runs.
 */
#include "game/shell/SoundToggles.h"

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Image.h"
#include "game/shell/AudioManager.h"

namespace game {

namespace {

void ShowPicture(engine::ui::Image* button, const std::string& sprite) {
    if (button != nullptr) button->sprite = sprite;
}

// Callers pass -80 dB, a ten-thousandth of full amplitude, as silence.
void SetMixer(const std::string& mixer, float decibels) {
    if (!mixer.empty()) AudioManager::SetMixerVolume(mixer, decibels);
}

}  // namespace

void MusicScript::Start() {
    const bool on = engine::Prefs::Instance().GetInt("music", 1) == 1;
    ShowPicture(musicButton, on ? musicOn : musicOff);
    SetMixer(audioMixer, on ? 1.0f : -80.0f);
}

void MusicScript::MusicOnOff() {
    engine::Prefs& prefs = engine::Prefs::Instance();
    const bool on = prefs.GetInt(key, 1) == 1;
    const int next = on ? 0 : 1;
    // Start reads "music" while this toggle decides from `key`, so both get the same value: a 1
    // under `key` makes both 0.
    prefs.SetInt("music", next);
    prefs.SetInt(key, next);
    // `on` still holds the state before the tap, hence the sprites in the opposite order to Start.
    ShowPicture(musicButton, on ? musicOff : musicOn);
    engine::log::Info("music: {}", next);
    prefs.Save();
    SetMixer(audioMixer, on ? -80.0f : 1.0f);
}

void SoundScript::Start() {
    const bool on = engine::Prefs::Instance().GetInt(key, 1) == 1;
    ShowPicture(musicButton, on ? musicOn : musicOff);
    SetMixer(audioMixer, on ? 1.0f : -80.0f);
}

void SoundScript::MusicOnOff() {
    engine::Prefs& prefs = engine::Prefs::Instance();
    const bool on = prefs.GetInt(key, 1) == 1;
    prefs.SetInt(key, on ? 0 : 1);
    ShowPicture(musicButton, on ? musicOff : musicOn);
    prefs.Save();
    SetMixer(audioMixer, on ? -80.0f : 1.0f);
}

void MusicGameplay::Start() {
    const int music = engine::Prefs::Instance().GetInt("music", 1);
    // A stored value other than 0 or 1 leaves the buttons and the mixer as they were.
    if (music == 1) {
        if (musicOn != nullptr) musicOn->SetActive(true);
        if (musicOff != nullptr) musicOff->SetActive(false);
        SetMixer(audioMixer, -10.0f);
    } else if (music == 0) {
        if (musicOff != nullptr) musicOff->SetActive(true);
        if (musicOn != nullptr) musicOn->SetActive(false);
        SetMixer(audioMixer, -80.0f);
    }
}

void MusicGameplay::MusicOn() {
    engine::Prefs& prefs = engine::Prefs::Instance();
    prefs.SetInt("music", 0);
    SetMixer(audioMixer, -80.0f);
    if (musicOff != nullptr) musicOff->SetActive(true);
    if (musicOn != nullptr) musicOn->SetActive(false);
    prefs.Save();
}

void MusicGameplay::MusicOff() {
    engine::Prefs& prefs = engine::Prefs::Instance();
    prefs.SetInt("music", 1);
    SetMixer(audioMixer, -10.0f);
    if (musicOn != nullptr) musicOn->SetActive(true);
    if (musicOff != nullptr) musicOff->SetActive(false);
    prefs.Save();
}

void ButtonSound::OnClick() {
    if (AudioManager* m = AudioManager::Instance()) m->PlayButtonSound();
}

void ButtonAnimations::Start() {
    ChangeAnim();
}

void ButtonAnimations::ChangeAnim() {
    if (auto* animator = gameObject().GetComponent<engine::ui::Animator>()) {
        // Gives 1, 2 or 3, possibly the number already set.
        animator->SetInteger("anim", world().random().RangeInclusive(1, 3));
    }
}

}  // namespace game
