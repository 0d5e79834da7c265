#pragma once

// Online matches through a running quorlan-rooms, every seat its own game process (its own
// world and room client) playing with the computer. One seat creates a private room, the
// others join it by its code; each writes its record, and the records of one match are
// compared: any two that tell different stories are a desync.

#include <filesystem>
#include <string>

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

}  // namespace sim
