#pragma once

// A node's line to the shared room directory: one thread of its own that makes every
// directory call (each bounded by the directory's call timeout), so a slow or absent Redis
// never holds up a network loop; the session that asked gets the result posted back to its
// own strand. The same thread renews the node's heartbeat and its rooms' entries every
// third of their time to live, and on stop removes the node's rooms and heartbeat.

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

    const std::string& NodeId() const { return options_.nodeId; }

 private:
    struct Impl;
    DirectoryOptions options_;
    std::unique_ptr<Impl> impl_;
};

// The directory options of a node from its settings.
DirectoryOptions DirectoryOptionsFrom(const Config& config, std::uint16_t listeningPort);

}  // namespace quorlan::rooms
