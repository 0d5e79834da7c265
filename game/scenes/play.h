#pragma once

// The match screen "play": the board, the seats and their dice panels, the prize panel and
// the results screen, started with the match configuration, under the waiting room that
// reveals the board and hands the seats over.
//
// The command-line options below let the program start a match directly, for example
//   quorlan --scene play --seats 4 --vs-computer
//   quorlan --scene play --seats 3 --pass-and-play --mode quick --match-log m.jsonl

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace game::scenes {

inline constexpr const char* kPlayScene = "play";

struct PlayOptions {
    int seats = 0;     // 0: keep the configured number
    std::string mode;  // classic, master, quick; empty: keep
    bool vsComputer = false;
    bool passAndPlay = false;
    int prize = -1;                  // below 0: keep
    std::vector<std::string> names;  // pass-and-play names of seats 1 to 4
    std::string matchLog;            // file for the match's JSON-lines record
};

// Adds --seats, --mode, --vs-computer, --pass-and-play, --prize, --names and --match-log.
void AddPlayOptions(CLI::App& cli, PlayOptions& options);
// Writes the match configuration the options name and opens the match log. Returns false
// (with the reason logged) when the log cannot be written.
bool ApplyPlayOptions(const PlayOptions& options);

// Registers the scene with the engine's scene registry.
void RegisterPlayScene();

}  // namespace game::scenes
