#pragma once

// Online matches through a running quorlan-rooms, every seat its own game process (its own
// world and room client) playing with the computer. One seat creates a private room, the
// others join it by its code; each writes its record, and the records of one match are
// compared: any two that tell different stories are a desync.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sim {

struct OnlineSettings {
    std::string game;           // the quorlan program
    std::string roomsAddress;   // ws:// or wss:// address of the room service
    std::string caFile;         // CA of a wss:// service; empty: the system's
    std::string ticketSecret;   // signs each seat's login ticket, as the backend would
    std::filesystem::path dir;  // a folder per seat and the records
    long long matches = 1;
    int seats = 4;
    std::string mode = "classic";
    int concurrency = 8;       // matches played at once
    double speed = 20;         // game seconds per real second in each process
    int timeoutSeconds = 600;  // a match still running after this has failed
};

struct OnlineOutcome {
    long long played = 0;   // every seat's record ends with the end of the match
    long long failed = 0;   // a seat's process failed or did not end in time
    long long desyncs = 0;  // matches whose records disagree
    long long events = 0;   // record lines written by all seats
    double wallSeconds = 0;
};

OnlineOutcome PlayOnline(const OnlineSettings& settings);

// Starts the program `args[0]` with `args`, its standard output and error written to
// `output`. Returns the child's process id, or -1 when it could not be started.
pid_t SpawnWithOutput(const std::vector<std::string>& args, const std::filesystem::path& output);

// One seat's record with what may differ between phones left out: times, the seed of its
// own dice, which seats its computer played and, unless `keepLeaves`, where a leave fell
// (each phone hears of it at its own point of the turn under way). `lines` counts the
// record's lines when given.
std::vector<std::string> MatchStory(const std::filesystem::path& log, bool keepLeaves,
                                    long long* lines = nullptr);

}  // namespace sim
