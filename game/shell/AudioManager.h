#pragma once

// The single sound manager: one sound source for each sound of the game, the background
// music, and two mixer groups ("sfx" for effects, "bgm" for music) whose exposed "volume"
// (decibels) follows the player's stored settings. It lives for the whole run; a second
// copy, created with a later screen, removes itself. The match reaches it through the
// match's service hooks, which it fills when it becomes the manager.

#include <string>

#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"

namespace engine {
class World;
}

namespace game {

class AudioManager : public engine::Component {
 public:
    // The manager, or null before the first one woke.
    static AudioManager* Instance() { return instance_; }

    // Set on a phone build: vibration is never requested elsewhere.
    static bool runningOnPhone;

    std::string sfxAudioMixer = "sfx";
    std::string bgmAudioMixer = "bgm";
    engine::audio::AudioSource* bgmAudioSource = nullptr;
    engine::audio::AudioSource* rollSound = nullptr;
    engine::audio::AudioSource* timerSound = nullptr;
    engine::audio::AudioSource* cutSound = nullptr;
    engine::audio::AudioSource* coinSound = nullptr;
    engine::audio::AudioSource* coinsCollected = nullptr;
    engine::audio::AudioSource* buttonSound = nullptr;
    engine::audio::AudioSource* connectingSound = nullptr;
    engine::audio::AudioSource* connectedSound = nullptr;
    engine::audio::AudioSource* spinnerSound = nullptr;
    engine::audio::AudioSource* jumpSound = nullptr;
    engine::audio::AudioSource* safeSound = nullptr;

    void PlayBackgroundMusic();
    void PlayDiceRollSound();
    void StopDiceRollSound();
    void PlayTimerSound();
    void StopTimerSound();
    void PlayCutSound();
    void PlayCoinsSound();
    void StopCoinsSound();
    void PlayCollectedSound();
    void PlayButtonSound();
    void PlayConnectingSound();
    void StopConnectingSound();
    void PlayConnectedSound();
    void PlaySpinnerSound();
    void StopSpinnerSound();
    void PlaySafeSound();
    // An extra overlapping play, so quick hops do not cut each other off.
    void PlayJumpSound();
    // Vibrates once on a phone when "viberation" (default 1) is 1.
    void Viberate();

    // Sets a mixer group's exposed "volume", in decibels.
    static void SetMixerVolume(const std::string& group, float decibels);
    static float MixerVolume(const std::string& group);

    // Creates the manager's object with every source, at the top of `world`'s scene.
    static AudioManager& Create(engine::World& world);

 protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

 private:
    static void Play(engine::audio::AudioSource* source);
    static void Stop(engine::audio::AudioSource* source);
    void PlugIntoMatch();

    static AudioManager* instance_;
    bool isInstance_ = false;
};

}  // namespace game
