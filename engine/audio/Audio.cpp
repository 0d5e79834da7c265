/*
 * Plays sounds through SDL_mixer and keeps, for each mixer channel, the group, volume and play
 * number of its latest play. Audio::Open has to come first: until a device is open, clips are
 * cached without sound data and Play returns an empty voice. A play takes a free channel, and its
 * loudness is the play's volume times the group's gain, worked out again when either changes.
 * AudioSource looks its clip up by name and keeps the returned voice for later calls.
 */
#include "engine/audio/Audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioSource.h"
#include "engine/log/Log.h"

namespace engine::audio {

namespace {

constexpr int kChannels = 32;
constexpr float kSilentDb = -80;

bool SafeName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    // Only a whole path part counts, so "a/../b.ogg" is refused while "a..b.ogg" passes.
    for (const auto& part : std::filesystem::path(name))
        if (part == "..") return false;
    return true;
}

}  // namespace

float DecibelsToGain(float decibels) {
    if (decibels <= kSilentDb) return 0;
    // For example, -20 dB gives 10^-1 = 0.1, while +6 dB would give about 2 and is held at 1.
    return std::min(1.0f, std::pow(10.0f, decibels / 20.0f));
}

bool MixerGroup::SetFloat(const std::string& parameter, float value) {
    if (parameter != "volume") {
        log::Warn("mixer group '{}' has no parameter '{}'", name_, parameter);
        return false;
    }
    // NaN and infinities become silence. Levels above 0 are stored as given and read back
    // unchanged by GetFloat; only the gain is capped.
    volumeDb_ = std::isfinite(value) ? std::max(kSilentDb, value) : kSilentDb;
    if (owner_) owner_->GroupChanged(*this);
    return true;
}

bool MixerGroup::GetFloat(const std::string& parameter, float& value) const {
    if (parameter != "volume") return false;
    value = volumeDb_;
    return true;
}

Audio& Audio::Instance() {
    static Audio audio;
    return audio;
}

bool Audio::Open(const std::filesystem::path& assetDir, bool headless) {
    // Closing first also drops clips cached while silent, which would otherwise keep their null
    // chunk after a device opens.
    Close();
    assetDir_ = assetDir;
    if (headless) {
        log::Info("audio: silent (headless)");
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log::Warn("audio: no sound, the audio system did not start: {}", SDL_GetError());
        return false;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        log::Warn("audio: no sound, no audio device could be opened: {}", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_Init(MIX_INIT_OGG);
    Mix_AllocateChannels(kChannels);
    channels_.assign(kChannels, {});
    open_ = true;
    return true;
}

void Audio::Close() {
    if (open_) {
        // Channels are halted before their chunks are freed, and the chunks go before the mixer
        // closes. Groups are kept, so volume settings outlast a reopen, but clip pointers handed
        // out earlier become invalid.
        Mix_HaltChannel(-1);
        for (auto& [name, clip] : clips_)
            if (clip->chunk) Mix_FreeChunk(clip->chunk);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    clips_.clear();
    channels_.clear();
    open_ = false;
}

MixerGroup& Audio::Group(const std::string& name) {
    auto& slot = groups_[name];
    if (!slot) {
        slot = std::make_unique<MixerGroup>(name);
        slot->owner_ = this;
    }
    return *slot;
}

const AudioClip* Audio::Clip(const std::string& name) {
    auto it = clips_.find(name);
    if (it != clips_.end()) return it->second.get();
    auto clip = std::make_unique<AudioClip>();
    clip->name = name;
    if (open_) {
        if (!SafeName(name)) {
            log::Warn("sound name '{}' is not inside the asset folder", name);
        } else {
            // A rooted name would replace assetDir_ in this join instead of extending it, hence
            // the check above.
            const auto file = assetDir_ / name;
            clip->chunk = Mix_LoadWAV(file.string().c_str());
            if (!clip->chunk) {
                log::Warn("sound '{}' could not be loaded: {}", name, Mix_GetError());
            } else {
                int freq = 0;
                Uint16 format = 0;
                int chans = 0;
                if (Mix_QuerySpec(&freq, &format, &chans) && freq > 0 && chans > 0) {
                    // The low byte of an SDL audio format is its bits per sample. With 16-bit
                    // stereo at 44100 Hz, a second takes 44100 * 2 * 2 = 176400 bytes, so a chunk
                    // of 352800 bytes lasts 2 s.
                    const int bytesPerSample = (format & 0xFF) / 8;
                    clip->lengthSeconds = static_cast<float>(clip->chunk->alen) /
                                          static_cast<float>(freq * chans * bytesPerSample);
                }
            }
        }
    }
    // Failed loads are cached too, so a bad name warns once and later calls return the same clip
    // with a null chunk.
    return (clips_[name] = std::move(clip)).get();
}

Voice Audio::Play(const AudioClip& clip, const std::string& group, float volume, bool loop) {
    if (!open_ || !clip.chunk) return {};
    // -1 asks for the first free channel; when all are busy the call fails and the sound is
    // dropped.
    const int channel = Mix_PlayChannel(-1, clip.chunk, loop ? -1 : 0);
    if (channel < 0 || channel >= static_cast<int>(channels_.size())) return {};
    Channel& c = channels_[static_cast<std::size_t>(channel)];
    c.play = nextPlay_++;
    c.group = group;
    c.volume = volume;
    // The channel still has the volume of its previous play, so it must be set for this one.
    ApplyVolume(channel);
    return {channel, c.play};
}

void Audio::ApplyVolume(int channel) {
    const Channel& c = channels_[static_cast<std::size_t>(channel)];
    const float gain = std::clamp(c.volume, 0.0f, 1.0f) * Group(c.group).gain();
    // Volume 0.5 in a group at -20 dB gives 0.05 * 128 = 6.4, rounded to 6.
    Mix_Volume(channel, static_cast<int>(std::lround(gain * MIX_MAX_VOLUME)));
}

void Audio::GroupChanged(const MixerGroup& group) {
    if (!open_) return;
    for (std::size_t i = 0; i < channels_.size(); ++i)
        if (channels_[i].play != 0 && channels_[i].group == group.name())
            ApplyVolume(static_cast<int>(i));
}

bool Audio::IsPlaying(const Voice& voice) const {
    if (!open_ || voice.channel < 0 || voice.channel >= static_cast<int>(channels_.size()))
        return false;
    // The play number tells this play from a later one on the same channel. Numbers keep rising
    // across Close, so old voices never match again.
    return channels_[static_cast<std::size_t>(voice.channel)].play == voice.play &&
           Mix_Playing(voice.channel) != 0;
}

void Audio::Stop(const Voice& voice) {
    if (IsPlaying(voice)) Mix_HaltChannel(voice.channel);
}

void Audio::SetVolume(const Voice& voice, float volume) {
    if (!IsPlaying(voice)) return;
    channels_[static_cast<std::size_t>(voice.channel)].volume = volume;
    ApplyVolume(voice.channel);
}

void Audio::StopAll() {
    if (open_) Mix_HaltChannel(-1);
}

// --- AudioSource

void AudioSource::Awake() {
    if (playOnAwake) Play();
}

void AudioSource::Play() {
    Audio& audio = Audio::Instance();
    // The old voice is stopped even when the clip name is now empty.
    audio.Stop(voice_);
    voice_ = {};
    if (clip.empty()) return;
    if (const AudioClip* c = audio.Clip(clip)) voice_ = audio.Play(*c, group, volume, loop);
}

void AudioSource::Stop() {
    Audio::Instance().Stop(voice_);
    voice_ = {};
}

void AudioSource::PlayOneShot(const std::string& clipName, float volumeScale) {
    Audio& audio = Audio::Instance();
    if (const AudioClip* c = audio.Clip(clipName))
        audio.Play(*c, group, volume * volumeScale, false);
}

bool AudioSource::isPlaying() const {
    return Audio::Instance().IsPlaying(voice_);
}

void AudioSource::SetVolume(float v) {
    // Kept even when nothing is playing, so the next Play starts at this volume.
    volume = v;
    Audio::Instance().SetVolume(voice_, v);
}

float AudioSource::clipLength() const {
    if (clip.empty()) return 0;
    // The first request for a clip loads it from disk.
    const AudioClip* c = Audio::Instance().Clip(clip);
    return c ? c->lengthSeconds : 0;
}

}  // namespace engine::audio
