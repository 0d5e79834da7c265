// Decodes every sound of the catalogue the way the game does and checks the rules the
// sound manager relies on: one sound per role, short effects under a second, music loops
// of at least 30 seconds whose end runs into their start without a jump.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
const fs::path kAssets = QUORLAN_BUILT_ASSETS;

class Sounds : public ::testing::Test {
 protected:
    void SetUp() override {
        // No sound card is needed: decoding is all the test does. Audio is opened per test
        // so that a failure shows as a failed test, never as a skipped suite.
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        Mix_Init(MIX_INIT_OGG);
        ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
        std::ifstream in(kAssets / "sounds" / "sounds.json");
        ASSERT_TRUE(in) << "sounds.json missing";
        catalogue_ = nlohmann::json::parse(in)["sounds"];
    }
    void TearDown() override {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_Quit();
    }

    struct Decoded {
        double seconds = 0;
        int maxStep = 0;  // largest jump between neighbouring samples inside the sound
        int seam = 0;     // jump from the last sample back to the first
    };

    static Decoded Decode(const fs::path& file) {
        Decoded d;
        Mix_Chunk* chunk = Mix_LoadWAV(file.string().c_str());
        if (chunk == nullptr) {
            ADD_FAILURE() << file << ": " << Mix_GetError();
            return d;
        }
        int freq = 0, channels = 0;
        Uint16 format = 0;
        Mix_QuerySpec(&freq, &format, &channels);
        const auto* samples = reinterpret_cast<const std::int16_t*>(chunk->abuf);
        const std::size_t frames = chunk->alen / (2u * static_cast<unsigned>(channels));
        d.seconds = static_cast<double>(frames) / freq;
        for (std::size_t i = 1; i < frames; ++i) {
            d.maxStep =
                std::max(d.maxStep, std::abs(samples[i * channels] - samples[(i - 1) * channels]));
        }
        if (frames > 0) d.seam = std::abs(samples[0] - samples[(frames - 1) * channels]);
        Mix_FreeChunk(chunk);
        return d;
    }

    nlohmann::json catalogue_;
};

TEST_F(Sounds, EveryRoleOfTheSoundManagerHasASound) {
    std::set<std::string> roles;
    for (const auto& [name, entry] : catalogue_.items()) roles.insert(entry["role"]);
    for (const char* role :
         {"bgmAudioSource", "rollSound", "timerSound", "cutSound", "coinSound", "coinsCollected",
          "buttonSound", "connectingSound", "connectedSound", "spinnerSound", "jumpSound",
          "safeSound", "matchMusic", "celebration"}) {
        EXPECT_TRUE(roles.count(role)) << role;
    }
}

TEST_F(Sounds, EffectsAreShortAndMusicLoopsAreLongAndSeamless) {
    for (const auto& [name, entry] : catalogue_.items()) {
        SCOPED_TRACE(name);
        const Decoded d = Decode(kAssets / entry["file"].get<std::string>());
        const bool music = name.rfind("music_", 0) == 0;
        if (music) {
            EXPECT_GE(d.seconds, 30.0);
            EXPECT_TRUE(entry["loop"].get<bool>());
        } else if (!entry["loop"].get<bool>()) {
            EXPECT_GT(d.seconds, 0.03);
            EXPECT_LT(d.seconds, 1.0);
        } else {
            EXPECT_LE(d.seconds, 2.5);
        }
        if (entry["loop"].get<bool>()) {
            // A click is a jump at the loop point far larger than anything inside the sound.
            EXPECT_LE(d.seam, std::max(2000, d.maxStep)) << "seam " << d.seam;
        }
    }
}

}  // namespace
