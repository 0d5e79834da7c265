// The sound manager and the sound settings' toggles over the preference store.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/ui/Image.h"
#include "game/match/MatchServices.h"
#include "game/shell/AudioManager.h"
#include "game/shell/SoundToggles.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

using testing::ShellTestWorld;

// Checks that the sound manager and the toggles agree on what is stored and what is heard. Both
// work on the preference store and on static mixer volumes: the manager applies stored values when
// it starts, a toggle flips its key and sets its mixer. Settings a test wants applied must
// therefore be stored before the manager is created, and a frame has to pass before the result is
// read.
TEST(AudioManager, FirstStartStoresMusicOnAndOpensBothMixers) {
    ShellTestWorld w;
    AudioManager::Create(w.world());
    w.tw().Frames(1);
    EXPECT_EQ(w.prefs().GetInt("music", -1), 1);
    EXPECT_FLOAT_EQ(AudioManager::MixerVolume("sfx"), 1.0f);
    EXPECT_FLOAT_EQ(AudioManager::MixerVolume("bgm"), 1.0f);
}

TEST(AudioManager, StoredSettingsSilenceTheirMixerAndKeepMusicKey) {
    ShellTestWorld w;
    w.prefs().SetInt("sfx", 0);
    w.prefs().SetInt("bgm", 0);
    w.prefs().SetInt("music", 0);
    AudioManager::Create(w.world());
    w.tw().Frames(1);
    // -80 is the level used for silence; 1 is the level of a mixer that is on.
    EXPECT_FLOAT_EQ(AudioManager::MixerVolume("sfx"), -80.0f);
    EXPECT_FLOAT_EQ(AudioManager::MixerVolume("bgm"), -80.0f);
    // The first start writes 1 here only when the key is missing, so a stored 0 has to survive.
    EXPECT_EQ(w.prefs().GetInt("music", -1), 0);
}

TEST(AudioManager, SecondCopyRemovesItselfAndTheFirstSurvivesSceneChanges) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    AudioManager* first = AudioManager::Instance();
    ASSERT_NE(first, nullptr);
    // The home scene brings a manager of its own each time, so this load creates the second copy
    // while the first is kept.
    w.world().LoadScene("home");
    w.tw().Frames(2);
    EXPECT_EQ(AudioManager::Instance(), first);
    int managers = 0;
    for (engine::GameObject* root : w.world().Roots())
        if (root->GetComponent<AudioManager>() != nullptr) ++managers;
    EXPECT_EQ(managers, 1);
    // The match reaches the manager through its hooks.
    EXPECT_TRUE(static_cast<bool>(MatchServices::Instance().PlayJumpSound));
}

TEST(AudioManager, VibratesOnlyOnAPhoneWithVibrationOn) {
    ShellTestWorld w;
    AudioManager& audio = AudioManager::Create(w.world());
    w.tw().Frames(1);
    audio.Viberate();
    EXPECT_EQ(w.platform->vibrateCount, 0);  // desktop
    AudioManager::runningOnPhone = true;
    audio.Viberate();
    // The three calls cover desktop, phone, and phone with the setting off; only the second may
    // vibrate. Before this line the key is missing, which counts as on.
    w.prefs().SetInt("viberation", 0);
    audio.Viberate();
    // A static flag, put back so that later tests run as desktop again.
    AudioManager::runningOnPhone = false;
    EXPECT_EQ(w.platform->vibrateCount, 1);
}

TEST(SoundToggles, HomeMusicToggleWritesBothKeysAndTheMatchToggleFollows) {
    ShellTestWorld w;
    engine::GameObject& o = w.world().CreateObject("MusicToggle");
    auto& picture = o.AddComponent<engine::ui::Image>();
    auto& toggle = o.AddComponent<MusicScript>();
    toggle.key = "bgm";
    toggle.musicOn = "on.png";
    toggle.musicOff = "off.png";
    toggle.musicButton = &picture;
    toggle.audioMixer = "bgm";
    w.tw().Frames(1);
    EXPECT_EQ(picture.sprite, "on.png");

    toggle.MusicOnOff();
    EXPECT_EQ(w.prefs().GetInt("music", -1), 0);
    EXPECT_EQ(w.prefs().GetInt("bgm", -1), 0);
    EXPECT_EQ(picture.sprite, "off.png");
    EXPECT_FLOAT_EQ(AudioManager::MixerVolume("bgm"), -80.0f);

    engine::GameObject& match = w.world().CreateObject("MatchMusic");
    auto& gameplay = match.AddComponent<MusicGameplay>();
    gameplay.musicOn = &match.AddChild("On");
    gameplay.musicOff = &match.AddChild("Off");
    gameplay.audioMixer = "bgm";
    w.tw().Frames(1);
    EXPECT_FALSE(gameplay.musicOn->activeSelf());
    EXPECT_TRUE(gameplay.musicOff->activeSelf());

    // Named after the button shown while music is off: pressing it switches the music on. The
    // match uses -10 for that, quieter than the home screen's 1.
    gameplay.MusicOff();
    EXPECT_EQ(w.prefs().GetInt("music", -1), 1);
    EXPECT_FLOAT_EQ(AudioManager::MixerVolume("bgm"), -10.0f);
    EXPECT_TRUE(gameplay.musicOn->activeSelf());
}

TEST(SoundToggles, SoundToggleFlipsOnlyItsOwnKey) {
    ShellTestWorld w;
    engine::GameObject& o = w.world().CreateObject("SoundToggle");
    auto& toggle = o.AddComponent<SoundScript>();
    toggle.key = "sfx";
    toggle.audioMixer = "sfx";
    w.tw().Frames(1);
    // A missing key counts as on, so the first flip stores 0.
    toggle.MusicOnOff();
    EXPECT_EQ(w.prefs().GetInt("sfx", -1), 0);
    EXPECT_FALSE(w.prefs().HasKey("music"));
    EXPECT_FLOAT_EQ(AudioManager::MixerVolume("sfx"), -80.0f);
    toggle.MusicOnOff();
    EXPECT_EQ(w.prefs().GetInt("sfx", -1), 1);
    EXPECT_FLOAT_EQ(AudioManager::MixerVolume("sfx"), 1.0f);
}

TEST(SoundToggles, SettingsSurviveARestart) {
    // A folder of its own, so that runs side by side never share the file.
    std::string folder = (std::filesystem::temp_directory_path() / "quorlan-audio-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so folder holds the created path
    // afterwards.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const auto file = std::filesystem::path(folder) / "prefs.json";
    {
        ShellTestWorld w;
        // Replaces the in-memory store that the world's constructor has just opened.
        engine::Prefs::Open(file);
        w.tw().LoadScene("home");
        w.tw().Frames(1);
        // The panel is closed, so an ordinary search would not find it.
        engine::GameObject* music = w.world().FindIncludingInactive("SettingsPanel");
        ASSERT_NE(music, nullptr);
        music->FindDeep("Music")->GetComponent<MusicScript>()->MusicOnOff();
        music->FindDeep("Sound")->GetComponent<SoundScript>()->MusicOnOff();
    }
    // Opening the file again reads back what was saved, as a restarted app would.
    engine::Prefs& reopened = engine::Prefs::Open(file);
    EXPECT_EQ(reopened.GetInt("music", -1), 0);
    EXPECT_EQ(reopened.GetInt("bgm", -1), 0);
    EXPECT_EQ(reopened.GetInt("sfx", -1), 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace game
