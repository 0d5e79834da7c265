/*
 * Gives every sound its own source under one object and lets the first instance to wake claim the
 * static pointer, fill the match's service hooks and, when it has no parent, outlive scene
 * changes. The hooks find the manager through that pointer at each call, so the match never holds
 * the object itself. Start then turns the stored switches into mixer volumes. When the claiming
 * instance is destroyed it clears the pointer and the hooks that depend on it, while a rejected
 * duplicate leaves both alone.
 */
#include "game/shell/AudioManager.h"

#include "engine/audio/Audio.h"
#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/prefs/Prefs.h"
#include "game/match/MatchServices.h"

namespace game {

AudioManager* AudioManager::instance_ = nullptr;
bool AudioManager::runningOnPhone = false;

namespace {

// Turns a stored switch into decibels: 1 gives 1 dB, and any other value, 0 included, gives -80
// dB, which is effectively silence.
float OnOff(int value) {
    return value == 1 ? 1.0f : -80.0f;
}

// The source belongs to the new child object; the returned pointer is only borrowed.
engine::audio::AudioSource* AddSource(engine::GameObject& parent, const std::string& name,
                                      const std::string& clip, const std::string& group,
                                      bool loop) {
    engine::GameObject& o = parent.AddChild(name);
    auto& source = o.AddComponent<engine::audio::AudioSource>();
    source.clip = clip;
    source.group = group;
    source.loop = loop;
    return &source;
}

}  // namespace

// The four looped sources (music, timer, connecting, spinner) run until something stops them,
// while the others end by themselves. If a manager is already awake, the reference returned is to
// the new copy, which Awake discards; Instance() still gives the first.
AudioManager& AudioManager::Create(engine::World& world) {
    engine::GameObject& o = world.CreateObject("AudioManager");
    auto& m = o.AddComponent<AudioManager>();
    const std::string sfx = m.sfxAudioMixer;
    m.bgmAudioSource = AddSource(o, "Music", "sounds/music_home.ogg", m.bgmAudioMixer, true);
    m.rollSound = AddSource(o, "Roll", "sounds/dice_roll.ogg", sfx, false);
    m.timerSound = AddSource(o, "Timer", "sounds/timer_tick.ogg", sfx, true);
    m.cutSound = AddSource(o, "Cut", "sounds/capture.ogg", sfx, false);
    m.coinSound = AddSource(o, "Coins", "sounds/coins_flow.ogg", sfx, false);
    m.coinsCollected = AddSource(o, "CoinsCollected", "sounds/coins_collected.ogg", sfx, false);
    m.buttonSound = AddSource(o, "Button", "sounds/button_click.ogg", sfx, false);
    m.connectingSound = AddSource(o, "Connecting", "sounds/connecting.ogg", sfx, true);
    m.connectedSound = AddSource(o, "Connected", "sounds/connected.ogg", sfx, false);
    m.spinnerSound = AddSource(o, "Spinner", "sounds/spinner.ogg", sfx, true);
    m.jumpSound = AddSource(o, "Jump", "sounds/pawn_hop.ogg", sfx, false);
    m.safeSound = AddSource(o, "Safe", "sounds/safe_square.ogg", sfx, false);
    return m;
}

void AudioManager::Awake() {
    if (instance_ != nullptr && instance_ != this) {
        // A later screen brought its own copy: the first one stays.
        world().Destroy(gameObject());
        // Leaves isInstance_ false, which keeps this copy's Start and OnDestroy from touching the
        // shared settings and hooks.
        return;
    }
    instance_ = this;
    isInstance_ = true;
    // Asked for a top-level object only; under a parent, the manager's lifetime follows that
    // parent.
    if (gameObject().parent() == nullptr) world().DontDestroyOnLoad(gameObject());
    PlugIntoMatch();
}

void AudioManager::Start() {
    if (!isInstance_) return;
    engine::Prefs& prefs = engine::Prefs::Instance();
    SetMixerVolume(sfxAudioMixer, OnOff(prefs.GetInt("sfx", 1)));
    SetMixerVolume(bgmAudioMixer, OnOff(prefs.GetInt("bgm", 1)));
    // Written only when absent, so a choice already stored under "music" survives. It is a
    // separate key from "bgm", which sets the volume above.
    if (!prefs.HasKey("music")) {
        prefs.SetInt("music", 1);
        prefs.Save();
    }
}

void AudioManager::OnDestroy() {
    // Without this test, a duplicate being removed would unplug the sounds of the manager that
    // stays.
    if (!isInstance_) return;
    instance_ = nullptr;
    MatchServices& s = MatchServices::Instance();
    s.PlayJumpSound = s.PlaySafeSound = s.PlayCutSound = nullptr;
    s.PlayRollSound = s.StopRollSound = s.PlayTimerSound = s.StopTimerSound = nullptr;
    // The SetMixerVolume hook stays set: it calls a static method and works without a manager.
    s.StopConnectingSound = s.Viberate = nullptr;
}

void AudioManager::PlugIntoMatch() {
    MatchServices& s = MatchServices::Instance();
    // Wraps a method as a hook that captures only the method pointer, not this. Instance() is
    // looked up when the hook fires, so a copy of a hook called after the manager is gone does
    // nothing instead of reaching a dead object.
    auto with = [](void (AudioManager::*op)()) {
        return [op] {
            if (AudioManager* m = Instance()) (m->*op)();
        };
    };
    s.PlayJumpSound = with(&AudioManager::PlayJumpSound);
    s.PlaySafeSound = with(&AudioManager::PlaySafeSound);
    s.PlayCutSound = with(&AudioManager::PlayCutSound);
    s.PlayRollSound = with(&AudioManager::PlayDiceRollSound);
    s.StopRollSound = with(&AudioManager::StopDiceRollSound);
    s.PlayTimerSound = with(&AudioManager::PlayTimerSound);
    s.StopTimerSound = with(&AudioManager::StopTimerSound);
    s.StopConnectingSound = with(&AudioManager::StopConnectingSound);
    s.Viberate = with(&AudioManager::Viberate);
    s.SetMixerVolume = [](const std::string& group, float db) { SetMixerVolume(group, db); };
}

// Sources stay null until Create fills them, so a manager added in another way is silent rather
// than crashing.
void AudioManager::Play(engine::audio::AudioSource* source) {
    if (source != nullptr) source->Play();
}
void AudioManager::Stop(engine::audio::AudioSource* source) {
    if (source != nullptr) source->Stop();
}

// The "bgm" switch is not consulted: with it off the music still runs, at -80 dB, so switching it
// on needs only a volume change.
void AudioManager::PlayBackgroundMusic() {
    Play(bgmAudioSource);
}
void AudioManager::PlayDiceRollSound() {
    Play(rollSound);
}
void AudioManager::StopDiceRollSound() {
    Stop(rollSound);
}
void AudioManager::PlayTimerSound() {
    Play(timerSound);
}
void AudioManager::StopTimerSound() {
    Stop(timerSound);
}
void AudioManager::PlayCutSound() {
    Play(cutSound);
}
void AudioManager::PlayCoinsSound() {
    Play(coinSound);
}
void AudioManager::StopCoinsSound() {
    Stop(coinSound);
}
void AudioManager::PlayCollectedSound() {
    Play(coinsCollected);
}
void AudioManager::PlayButtonSound() {
    Play(buttonSound);
}
void AudioManager::PlayConnectingSound() {
    Play(connectingSound);
}
void AudioManager::StopConnectingSound() {
    Stop(connectingSound);
}
void AudioManager::PlayConnectedSound() {
    Play(connectedSound);
}
void AudioManager::PlaySpinnerSound() {
    Play(spinnerSound);
}
void AudioManager::StopSpinnerSound() {
    Stop(spinnerSound);
}
void AudioManager::PlaySafeSound() {
    Play(safeSound);
}

void AudioManager::PlayJumpSound() {
    // Bypasses Play() because a one-shot needs the clip passed in, hence its own null check.
    if (jumpSound != nullptr) jumpSound->PlayOneShot(jumpSound->clip);
}

void AudioManager::Viberate() {
    if (!runningOnPhone) return;
    if (engine::Prefs::Instance().GetInt("viberation", 1) != 1) return;
    engine::Platform::Instance().Vibrate();
}

void AudioManager::SetMixerVolume(const std::string& group, float decibels) {
    engine::audio::Audio::Instance().Group(group).SetFloat("volume", decibels);
}

float AudioManager::MixerVolume(const std::string& group) {
    // The answer stays 0 dB if GetFloat writes nothing.
    float value = 0;
    engine::audio::Audio::Instance().Group(group).GetFloat("volume", value);
    return value;
}

}  // namespace game
