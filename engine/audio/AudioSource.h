#pragma once

// A component that plays a clip through a mixer group: Play/Stop for its own voice (a second
// Play restarts it), PlayOneShot for overlapping plays that it does not track. Its voice
// stops when the component is disabled or destroyed.

#include <string>

#include "engine/audio/Audio.h"
#include "engine/core/Component.h"

namespace engine::audio {

class AudioSource : public Component {
 public:
    std::string clip;           // file under the asset folder, "sounds/click.ogg"
    std::string group = "sfx";  // mixer group
    float volume = 1;           // 0..1, times the group's gain
    bool loop = false;
    bool playOnAwake = false;

    void Play();
    void Stop();
    void PlayOneShot(const std::string& clipName, float volumeScale = 1);
    bool isPlaying() const;
    void SetVolume(float v);
    // Length of the clip in seconds; 0 when silent or unknown.
    float clipLength() const;

 protected:
    void Awake() override;
    void OnDisable() override { Stop(); }
    void OnDestroy() override { Stop(); }

 private:
    Voice voice_;
};

}  // namespace engine::audio
