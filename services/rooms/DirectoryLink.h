#pragma once

// A node's line to the shared room directory: one thread of its own that makes every
// directory call (each bounded by the directory's call timeout), so a slow or absent Redis
// never holds up a network loop; the session that asked gets the result posted back to its
// own event loop. Calls run in the order they were queued; admissions queued back to back go to
// the directory together, pipelined (one write, one wait for all the answers), so a burst of
// searches costs a round trip and a wake-up per burst, not per search. The same thread renews the
// node's heartbeat and its rooms' entries every third of their time to live, and on stop removes
// the node's rooms and heartbeat.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "services/rooms/Config.h"
#include "services/rooms/Lobby.h"
#include "services/rooms/RedisDirectory.h"

namespace quorlan::rooms {

class DirectoryLink {
 public:
    // `lobby` lists the rooms this node owns; it must outlive the link.
    DirectoryLink(const Config& config, std::uint16_t listeningPort, Lobby& lobby);
    ~DirectoryLink();
    DirectoryLink(const DirectoryLink&) = delete;
    DirectoryLink& operator=(const DirectoryLink&) = delete;

    // Starts the thread; the first heartbeat is its first call.
    void Start();
    // Runs what is queued, takes this node's rooms and heartbeat out of the directory and
    // joins the thread. Safe to call twice.
    void Stop();

    // Queues a call for the directory thread. False when too many calls already wait (the
    // directory is slow or gone), and then the call does not run.
    bool Post(std::function<void(RedisDirectory&)> call);
    // Queues an admission; `then` runs on the directory thread with its placement. False as
    // for Post, and then neither runs.
    bool Admit(AdmissionCall call, std::function<void(RedisDirectory&, Placement)> then);

    const std::string& NodeId() const { return options_.nodeId; }

 private:
    struct Impl;
    DirectoryOptions options_;
    std::unique_ptr<Impl> impl_;
};

// The directory options of a node from its settings.
DirectoryOptions DirectoryOptionsFrom(const Config& config, std::uint16_t listeningPort);

}  // namespace quorlan::rooms
