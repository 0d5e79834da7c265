#pragma once

// The match screen "play": the board, the seats and their dice panels, the prize panel and
// the results screen, started with the match configuration, under the waiting room that
// reveals the board and hands the seats over.
//
// The command-line options below let the program start a match directly, for example
//   quorlan --scene play --seats 4 --vs-computer
//   quorlan --scene play --seats 3 --pass-and-play --mode quick --match-log m.jsonl
//   quorlan --headless --online random --seats 4 --autoplay --identity me.json
//   quorlan --headless --online join --room-code 4821970 --autoplay --identity friend.json
//
// With --online the game connects to the room service first (on a small "Connecting"
// screen) and opens the match screen once the connection is ready. With --autoplay the
// computer plays the local seat from the first turn, and the program ends once the match
// has ended.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace game::scenes {

inline constexpr const char* kPlayScene = "play";
inline constexpr const char* kOnlineLaunchScene = "online-launch";

struct PlayOptions {
    int seats = 0;     // 0: keep the configured number
    std::string mode;  // classic, master, quick; empty: keep
    bool vsComputer = false;
    bool passAndPlay = false;
    int prize = -1;                  // below 0: keep
    std::vector<std::string> names;  // pass-and-play names of seats 1 to 4
    std::string matchLog;            // file for the match's JSON-lines record
    std::string online;              // random, create or join; empty: not online
    std::string roomCode;            // the private room to join
    int stake = -1;                  // index into the stake list; below 0: the first
    bool autoplay = false;
    std::string identity;  // JSON file with the player's identity and room ticket
};

// Adds --seats, --mode, --vs-computer, --pass-and-play, --prize, --names, --match-log,
// --online, --room-code, --stake, --autoplay and --identity.
void AddPlayOptions(CLI::App& cli, PlayOptions& options);
// Writes the match configuration the options name, reads the identity file and opens the
// match log. Returns false (with the reason logged) when a file cannot be read or written.
bool ApplyPlayOptions(const PlayOptions& options);
// The scene to start in for these options: the online launch screen with --online, else
// empty (the program's own choice).
std::string StartSceneFor(const PlayOptions& options);

// True when a computer-played run ended on an error instead of a match.
bool AutoplayFailed();

// Registers the match screen and the online launch screen with the engine's scene registry.
void RegisterPlayScene();

}  // namespace game::scenes
