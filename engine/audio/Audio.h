#pragma once

// Sound through SDL_mixer: clips loaded once by name from the asset folder, played on
// mixer channels, each play belonging to a mixer group whose exposed "volume" parameter is
// in decibels (-80 and below is silence; 0 is the clip's own loudness, and louder settings
// are held at that, as the mixer cannot amplify).
//
// When the program runs headless, or no audio device can be opened, the system is silent:
// everything can be called, nothing plays, and nothing crashes; opening logs one warning
// line when a device was wanted but could not be had.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct Mix_Chunk;

namespace engine::audio {

// Gain factor (0..1) for a level in decibels.
float DecibelsToGain(float decibels);

class MixerGroup {
 public:
    explicit MixerGroup(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    // Sets an exposed parameter; only "volume" (decibels) exists. False for other names.
    bool SetFloat(const std::string& parameter, float value);
    // Reads an exposed parameter; false for unknown names.
    bool GetFloat(const std::string& parameter, float& value) const;
    float volumeDecibels() const { return volumeDb_; }
    float gain() const { return DecibelsToGain(volumeDb_); }

 private:
    friend class Audio;
    std::string name_;
    float volumeDb_ = 0;
    class Audio* owner_ = nullptr;
};

struct AudioClip {
    std::string name;
    Mix_Chunk* chunk = nullptr;  // null when silent or not loadable
    float lengthSeconds = 0;
};

// One play of a clip: which channel it went to and which play on that channel it was, so
// that a later play reusing the channel is not mistaken for this one.
struct Voice {
    int channel = -1;
    std::uint64_t play = 0;
};

class Audio {
 public:
    static Audio& Instance();

    // Opens the audio device, or sets up the silent backend when `headless` or when no
    // device opens. Returns whether sound will be heard.
    bool Open(const std::filesystem::path& assetDir, bool headless);
    void Close();
    bool silent() const { return !open_; }

    // The group by name, made on first use (for example "sfx", "music").
    MixerGroup& Group(const std::string& name);
    // A clip by file name under the asset folder ("sounds/dice.ogg"); null when unknown.
    const AudioClip* Clip(const std::string& name);

    Voice Play(const AudioClip& clip, const std::string& group, float volume, bool loop);
    void Stop(const Voice& voice);
    bool IsPlaying(const Voice& voice) const;
    void SetVolume(const Voice& voice, float volume);
    void StopAll();

 private:
    friend class MixerGroup;
    struct Channel {
        std::uint64_t play = 0;
        std::string group;
        float volume = 1;
    };
    void ApplyVolume(int channel);
    void GroupChanged(const MixerGroup& group);

    bool open_ = false;
    std::filesystem::path assetDir_;
    std::map<std::string, std::unique_ptr<MixerGroup>> groups_;
    std::map<std::string, std::unique_ptr<AudioClip>> clips_;
    std::vector<Channel> channels_;
    std::uint64_t nextPlay_ = 1;
};

}  // namespace engine::audio
