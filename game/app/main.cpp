// quorlan: the game. Opens a portrait window on the first screen, or runs headless and
// writes a screenshot.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/app/App.h"
#include "engine/config/Config.h"
#include "engine/log/Log.h"
#include "engine/platform/DataFolder.h"
#include "game/app/Services.h"
#include "game/scenes/home.h"
#include "game/scenes/play.h"
#include "game/scenes/sample.h"
#include "game/scenes/startup.h"
#include "game/shell/GameSettings.h"
#include "game/shell/Localization.h"
#include "game/shell/SetLanguage.h"

// Turns the command line and the settings file into engine options, registers the four scenes and
// runs the app. The command line is parsed first, because it can name the settings file or the
// data folder that holds it, and the settings are in place before the app is built. The language
// and the services need a world, so they are handed over as callbacks for the engine to run. After
// a successful parse, the process returns 2 when the play options are refused, and otherwise the
// app's own code, or 1 when that code is zero but autoplay failed.
int main(int argc, char** argv) {
    CLI::App cli{"Quorlan: Ludo for two to four players"};
    engine::AppOptions options;
    // Set before the options are declared, because --scene copies it into its help text as the
    // default.
    options.defaultScene = game::scenes::kStartupScene;
    std::uint64_t seed = 0;
    std::string logLevel = "info";
    cli.add_flag("--headless", options.headless, "Run without a window (software rendering)");
    cli.add_flag("--fullscreen", options.fullscreen, "Fill the whole screen");
    cli.add_option("--speed", options.speed,
                   "Headless: game seconds per real second; above 1 frames are not drawn")
        ->check(CLI::Range(0.1, 1000.0));
    cli.add_option("--screenshot", options.screenshot,
                   "Render headless and write the last frame to this PNG file, then exit");
    cli.add_option("--scene", options.scene, "Scene to start in")
        ->default_str(options.defaultScene);
    cli.add_option("--frames", options.frames,
                   "Frames to run before exiting (a screenshot defaults to 1; 0 runs until quit)")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--data-dir", options.dataDir,
                   "Folder for the player's files (QUORLAN_DATA_DIR takes precedence)");
    std::string configFile;
    cli.add_option("--config", configFile,
                   "Settings file (default: quorlan.toml in the data folder)");
    auto* seedOption = cli.add_option("--seed", seed, "Seed of the random source");
    game::scenes::PlayOptions play;
    game::scenes::AddPlayOptions(cli, play);
    cli.add_option("--log-level", logLevel, "Lowest log level: debug, info, warn, error, off")
        ->check(CLI::IsMember({"debug", "info", "warn", "error", "off"}));
    std::string language;
    cli.add_option("--language", language,
                   "Choose the game's language (en, ar), kept for later runs like the "
                   "settings panel's choice");
    CLI11_PARSE(cli, argc, argv);
    // The option tests true only when it was given, so an explicit --seed 0 still fixes the seed,
    // while leaving it out keeps options.seed untouched.
    if (*seedOption) options.seed = seed;
    engine::log::SetLevel(logLevel);
    if (!game::scenes::ApplyPlayOptions(play)) return 2;
    // A scene implied by the play options wins over --scene; an empty name leaves that choice
    // alone.
    if (const std::string start = game::scenes::StartSceneFor(play); !start.empty()) {
        options.scene = start;
    }

    // Settings: web addresses, the room service, links, the stake list. A missing file
    // leaves the defaults; relative paths in it are taken from the file's folder.
    std::filesystem::path configPath =
        configFile.empty()
            ? engine::ResolveDataFolder(engine::DataFolderSourcesFromEnvironment(options.dataDir)) /
                  "quorlan.toml"
            : std::filesystem::path(configFile);
    engine::Config::Instance().LoadFile(configPath);
    auto& settings = game::GameSettings::Instance();
    settings = game::GameSettings::From(engine::Config::Instance());
    // With /data/quorlan.toml, a bundle given as certs/ca.pem becomes /data/certs/ca.pem. An empty
    // value has to stay empty, since joining it would yield the folder itself.
    if (!settings.caBundle.empty() && std::filesystem::path(settings.caBundle).is_relative())
        settings.caBundle = (configPath.parent_path() / settings.caBundle).string();
    // The language is captured by value and settled before the services start.
    options.onWorldReady = [language](engine::World& world) {
        // The language chosen in an earlier run, or the one asked for now.
        if (language.empty())
            game::Localization::Instance().RestoreSelectedLocale();
        else
            game::SetLanguage::Choose(language);
        game::app::StartServices(world);
    };

    game::scenes::RegisterSampleScene();
    game::scenes::RegisterStartupScene();
    game::scenes::RegisterHomeScene();
    game::scenes::RegisterPlayScene();

    options.onWorldClosing = [](engine::World& world) { game::app::StopServices(world); };
    engine::App app(std::move(options));
    const int code = app.Run();
    return code == 0 && game::scenes::AutoplayFailed() ? 1 : code;
}
