#pragma once

// The room directory that several quorlan-rooms nodes share, kept in Redis: which rooms
// exist (per game version), their settings and lobby properties, who holds a seat in each,
// which node owns each room, the random search's candidates oldest first, and a heartbeat
// key per node. Every admission is one Lua script, so it is atomic across nodes: two nodes
// never both create one name and a room never overfills.
//
// A node that joins a room it owns reserves the seat here; a room owned by another node is
// answered with that node's address, and the seat is held for that user for `seatHold`: the
// client's join by name on the owner takes the held seat, nobody else can, and a hold that
// is not used in time frees its seat again. A user holds at most one seat: a new search,
// creation or join elsewhere gives an earlier hold back. Room entries and the heartbeat carry a
// time to live that the owner refreshes (Refresh), so a node that dies loses only its rooms: the
// random search skips rooms whose node's heartbeat is gone, and their entries expire.
//
// The calls block on the network for at most `callTimeout` (plus `connectTimeout` when the
// connection must be made again); run them on a thread of their own, never on a network
// loop. Not thread-safe: one object per thread. After a failed connection the calls fail at
// once, without a new attempt, for `retryPause`, so a directory that went away costs each
// operation no wait.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/rooms/Config.h"
#include "services/rooms/Lobby.h"

namespace quorlan::rooms {

struct DirectoryOptions {
    RedisAddress redis;
    std::string nodeId;
    std::string advertisedAddress;  // where clients reach this node
    std::uint16_t advertisedPort = 0;
    std::chrono::milliseconds ttl{10000};      // of the heartbeat and of each room entry
    std::chrono::milliseconds seatHold{5000};  // a redirected user's seat waits this long
    std::chrono::milliseconds callTimeout{1000};
    std::chrono::milliseconds connectTimeout{1000};
    std::chrono::milliseconds retryPause{1000};
};

// Where an admission placed the player.
struct Placement {
    enum class Kind { Here, Elsewhere, Refused };
    Kind kind = Kind::Refused;
    bool created = false;  // Here: the operation created the room
    std::string roomName;
    // Here: what the local room needs; read back from the directory for a room joined.
    RoomSettings settings;
    std::string address;  // Elsewhere: the owning node
    std::uint16_t port = 0;
    wire::ErrorCode error = wire::ERROR_UNSPECIFIED;
    std::string message;
};

// One admission as the directory runs it: what Create, Join, JoinOrCreate and JoinRandom
// send, so that several can go to Redis in one write (AdmitAll).
struct AdmissionCall {
    std::string op;  // the script's operation
    std::string version, name, userId;
    std::optional<RoomSettings> settings;                 // Create, JoinOrCreate
    std::map<std::string, wire::PropertyValue> expected;  // JoinRandom
    std::uint32_t maxPlayers = 0;                         // JoinRandom

    static AdmissionCall Create(const std::string& version, const std::string& name,
                                const RoomSettings& settings, const std::string& userId);
    static AdmissionCall Join(const std::string& version, const std::string& name,
                              const std::string& userId);
    static AdmissionCall JoinOrCreate(const std::string& version, const std::string& name,
                                      const RoomSettings& settings, const std::string& userId);
    static AdmissionCall JoinRandom(const std::string& version,
                                    const std::map<std::string, wire::PropertyValue>& expected,
                                    std::uint32_t maxPlayers, const std::string& userId);
};

// What the directory holds, for tests and operators.
struct DirectoryCensus {
    std::map<std::string, std::size_t> roomsByNode;
    std::vector<std::string> liveNodes;
    std::size_t candidates = 0;          // entries of the random search's lists
    std::size_t danglingCandidates = 0;  // of those, entries whose room is gone
    std::size_t heldSeats = 0;           // seats held for redirected users
};

class RedisDirectory {
 public:
    explicit RedisDirectory(DirectoryOptions options);
    ~RedisDirectory();
    RedisDirectory(const RedisDirectory&) = delete;
    RedisDirectory& operator=(const RedisDirectory&) = delete;

    Placement Create(const std::string& version, const std::string& name,
                     const RoomSettings& settings, const std::string& userId);
    Placement Join(const std::string& version, const std::string& name, const std::string& userId);
    Placement JoinOrCreate(const std::string& version, const std::string& name,
                           const RoomSettings& settings, const std::string& userId);
    Placement JoinRandom(const std::string& version,
                         const std::map<std::string, wire::PropertyValue>& expected,
                         std::uint32_t maxPlayers, const std::string& userId);
    // Runs the admissions in order, pipelined: one write and one wait for all their
    // answers, the placements in the same order. Each is still its own atomic script.
    std::vector<Placement> AdmitAll(const std::vector<AdmissionCall>& calls);

    // Frees the user's seat in a room of this node. False when the directory failed.
    bool Release(const std::string& version, const std::string& name, const std::string& userId);
    // Frees the seat held for the user, if any: the redirect it came with will not be
    // followed. False when the directory failed.
    bool GiveUpHold(const std::string& version, const std::string& userId);
    // Removes a room of this node from the directory.
    bool Remove(const std::string& version, const std::string& name);
    // Renews the heartbeat and the entries of the rooms this node owns, publishes again
    // those the directory lost (it restarted, or they expired while it was out of reach),
    // and drops search entries whose room has expired. False when the directory failed.
    bool Refresh(const std::vector<RoomListing>& ownRooms);
    // Drops the heartbeat: the node is going away.
    void Leave();

    DirectoryCensus Census();
    // The last failure, for logs ("" when the last call worked).
    const std::string& LastError() const { return lastError_; }

 private:
    struct Reply;
    std::unique_ptr<Reply> Run(const std::vector<std::string>& args);
    // One operation of the directory's script, with its arguments.
    std::unique_ptr<Reply> Script(const std::string& op, const std::vector<std::string>& args);
    // A whole EVALSHA command; a server that lost the script gets it again, once.
    std::unique_ptr<Reply> Eval(std::vector<std::string> command);
    bool EnsureConnected();
    void Drop(const std::string& why);
    std::vector<std::string> Command(const AdmissionCall& call) const;
    Placement Parse(const Reply& reply) const;

    DirectoryOptions options_;
    struct Context;
    std::unique_ptr<Context> context_;
    std::string scriptSha_;
    std::string lastError_;
    std::chrono::steady_clock::time_point retryAt_{};
};

// The directory's name of a property value: a type tag and the value, so equal names mean
// equal values.
std::string EncodeValue(const wire::PropertyValue& value);
std::optional<wire::PropertyValue> DecodeValue(const std::string& text);

}  // namespace quorlan::rooms
