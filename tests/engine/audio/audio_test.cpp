/*
 * Exercises the audio layer from the decibel conversion and the mixer groups up to sources playing
 * through SDL_mixer. The tests share the one Audio::Instance(), so the tests that open it close it
 * again at their end. They pick the SDL driver through SDL_AUDIODRIVER before calling Open, which
 * is how one process can see both a failing and a working device. The sound they play is a tone
 * that ToneFolder writes to a temporary folder.
 */
#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/audio/Audio.h"
#include "engine/audio/AudioSource.h"
#include "engine/log/Log.h"
#include "engine/testing/TestWorld.h"

using engine::audio::Audio;
using engine::audio::AudioSource;
using engine::audio::DecibelsToGain;
namespace fs = std::filesystem;

namespace {

// A folder with one short tone, sounds/tone.wav.
class ToneFolder {
 public:
    // Builds the WAV file by hand; the process id in the folder name keeps parallel runs apart.
    ToneFolder() {
        dir_ = fs::temp_directory_path() / ("quorlan-audio-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "sounds");
        const std::uint32_t rate = 22050;
        const std::uint32_t samples = rate * 2;  // two seconds
        std::ofstream f(dir_ / "sounds/tone.wav", std::ios::binary);
        // Both helpers write in the machine's byte order, while WAV fields are little-endian, so
        // the file is valid only on a little-endian machine.
        auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        f.write("RIFF", 4);
        // The RIFF size counts what follows this field: 36 header bytes plus 44100 samples of 2
        // bytes, 88236 in all.
        u32(36 + samples * 2);
        f.write("WAVEfmt ", 8);
        u32(16);
        // PCM, one channel; the byte rate below is then 22050 * 2 = 44100, with 2 bytes a frame
        // and 16 bits a sample.
        u16(1);
        u16(1);
        u32(rate);
        u32(rate * 2);
        u16(2);
        u16(16);
        f.write("data", 4);
        u32(samples * 2);
        for (std::uint32_t i = 0; i < samples; ++i)
            u16(static_cast<std::uint16_t>(
                static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.1))));
    }
    ~ToneFolder() {
        // With an error_code remove_all reports failure instead of throwing, which would end the
        // process from a destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& dir() const { return dir_; }

 private:
    fs::path dir_;
};

int Warnings(const engine::log::LogCapture& logs) {
    int n = 0;
    for (const auto& l : logs.Lines()) n += l.level == spdlog::level::warn;
    return n;
}

}  // namespace

TEST(Decibels, MapToGain) {
    struct Case {
        float db, gain;
    };
    // Between the limits the gain is 10^(db/20), so -20 gives 0.1 and -6 gives 0.501; above 0 dB
    // it stays at 1.
    for (const Case c : {Case{0, 1}, Case{-80, 0}, Case{-200, 0}, Case{-20, 0.1f}, Case{-6, 0.501f},
                         Case{1, 1}, Case{12, 1}})
        EXPECT_NEAR(DecibelsToGain(c.db), c.gain, 1e-3) << c.db;
}

TEST(MixerGroupTest, ExposesOnlyVolume) {
    auto& group = Audio::Instance().Group("music");
    EXPECT_TRUE(group.SetFloat("volume", -10));
    float v = 0;
    EXPECT_TRUE(group.GetFloat("volume", v));
    EXPECT_FLOAT_EQ(v, -10);
    EXPECT_FALSE(group.SetFloat("pitch", 2));
    EXPECT_FALSE(group.GetFloat("pitch", v));
    // NaN fails every comparison, so a plain range check could let it through; the group accepts
    // it but must come out silent.
    EXPECT_TRUE(group.SetFloat("volume", NAN));
    EXPECT_FLOAT_EQ(group.gain(), 0);
    // The group outlives this test, so its volume goes back to 0 dB.
    group.SetFloat("volume", 0);
}

TEST(SilentAudio, NoDeviceMeansOneWarningAndHarmlessCalls) {
    ToneFolder tones;
    engine::log::LogCapture logs;
    const char* before = std::getenv("SDL_AUDIODRIVER");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = before ? before : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(Audio::Instance().Open(tones.dir(), false));
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    EXPECT_TRUE(Audio::Instance().silent());
    EXPECT_EQ(Warnings(logs), 1);

    engine::testing::TestWorld t;
    auto& source = t.world().CreateObject("Dice").AddComponent<AudioSource>();
    source.clip = "sounds/tone.wav";
    source.Play();
    source.PlayOneShot("sounds/tone.wav");
    EXPECT_FALSE(source.isPlaying());
    EXPECT_FLOAT_EQ(source.clipLength(), 0);
    source.Stop();
    Audio::Instance().Group("sfx").SetFloat("volume", -80);
    // Still the one warning from Open: playing, stopping and changing a volume add none.
    EXPECT_EQ(Warnings(logs), 1);

    // Headless is silent by choice: no warning at all.
    logs.Clear();
    EXPECT_FALSE(Audio::Instance().Open(tones.dir(), true));
    EXPECT_EQ(Warnings(logs), 0);
    Audio::Instance().Close();
}

TEST(MixerAudio, SourcesPlayStopOverlapAndFollowTheirGroup) {
    ToneFolder tones;
    // SDL's dummy driver needs no sound hardware but still runs the mixer.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(Audio::Instance().Open(tones.dir(), false));
    engine::testing::TestWorld t;
    auto& source = t.world().CreateObject("Dice").AddComponent<AudioSource>();
    source.clip = "sounds/tone.wav";
    source.group = "sfx";
    source.volume = 0.5f;
    // 44100 samples at 22050 a second.
    EXPECT_NEAR(source.clipLength(), 2.0f, 0.01f);

    source.Play();
    EXPECT_TRUE(source.isPlaying());
    source.PlayOneShot("sounds/tone.wav");
    source.PlayOneShot("sounds/tone.wav");
    EXPECT_EQ(Mix_Playing(-1), 3) << "one-shots overlap with the source's own voice";

    auto& sfx = Audio::Instance().Group("sfx");
    sfx.SetFloat("volume", -80);
    // Passing -1 only queries, both for the channel count and for the volume. The group change has
    // to reach voices that are already playing.
    for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch) {
        if (Mix_Playing(ch)) {
            EXPECT_EQ(Mix_Volume(ch, -1), 0);
        }
    }
    sfx.SetFloat("volume", 0);
    int loudest = 0;
    for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch)
        if (Mix_Playing(ch)) loudest = std::max(loudest, Mix_Volume(ch, -1));
    // Source volume 0.5 times group gain 1 times 128 gives 64.
    EXPECT_EQ(loudest, MIX_MAX_VOLUME / 2);

    source.Play();  // restarts its own voice, does not add one
    EXPECT_EQ(Mix_Playing(-1), 3);
    source.gameObject().SetActive(false);
    EXPECT_FALSE(source.isPlaying());
    // Deactivating the object ends the source's own voice only; the two one-shots play on.
    EXPECT_EQ(Mix_Playing(-1), 2);
    Audio::Instance().Close();
}
