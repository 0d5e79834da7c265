// quorlan: the game. Opens a portrait window on the first screen, or runs headless and
// writes a screenshot.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/app/App.h"
#include "engine/log/Log.h"
#include "game/scenes/home.h"
#include "game/scenes/sample.h"
#include "game/scenes/startup.h"

int main(int argc, char** argv) {
    CLI::App cli{"Quorlan: Ludo for two to four players"};
    engine::AppOptions options;
    options.defaultScene = game::scenes::kStartupScene;
    std::uint64_t seed = 0;
    std::string logLevel = "info";
    cli.add_flag("--headless", options.headless, "Run without a window (software rendering)");
    cli.add_flag("--fullscreen", options.fullscreen, "Fill the whole screen");
    cli.add_option("--screenshot", options.screenshot,
                   "Render headless and write the last frame to this PNG file, then exit");
    cli.add_option("--scene", options.scene, "Scene to start in")
        ->default_str(options.defaultScene);
    cli.add_option("--frames", options.frames,
                   "Frames to run before exiting (a screenshot defaults to 1; 0 runs until quit)")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--data-dir", options.dataDir,
                   "Folder for the player's files (QUORLAN_DATA_DIR takes precedence)");
    auto* seedOption = cli.add_option("--seed", seed, "Seed of the random source");
    cli.add_option("--log-level", logLevel, "Lowest log level: debug, info, warn, error, off")
        ->check(CLI::IsMember({"debug", "info", "warn", "error", "off"}));
    CLI11_PARSE(cli, argc, argv);
    if (*seedOption) options.seed = seed;
    engine::log::SetLevel(logLevel);

    game::scenes::RegisterSampleScene();
    game::scenes::RegisterStartupScene();
    game::scenes::RegisterHomeScene();

    engine::App app(std::move(options));
    return app.Run();
}
