#pragma once

// Admission to rooms: which rooms exist, which are open, visible and not full, who is in
// each, and the random search over the visible ones. One mutex guards it all, so a room's
// seats are reserved atomically before the room itself (on its own loop) adds the player.
// The lobby never touches sessions or sockets.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "services/rooms/Envelope.h"

namespace quorlan::rooms {

class Room;

// What the lobby needs to know about a room, fixed when it is created.
struct RoomSettings {
    std::uint32_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    // Only the properties listed as lobby properties: what random searches compare.
    std::map<std::string, wire::PropertyValue> lobbyProperties;
};

// Builds lobby settings from a client's room options (`maxPlayers` 0 takes `defaultMax`).
RoomSettings SettingsFromOptions(const wire::RoomOptions& options, std::uint32_t defaultMax);

// A room as the lobby holds it, for the directory several nodes share.
struct RoomListing {
    std::string version;
    std::string name;
    RoomSettings settings;
    std::vector<std::string> userIds;
};

struct Admission {
    std::shared_ptr<Room> room;  // set when admitted
    bool created = false;
    std::string roomName;
    wire::ErrorCode error = wire::ERROR_UNSPECIFIED;
    std::string message;  // the refusal, shown to players as it stands

    bool ok() const { return error == wire::ERROR_UNSPECIFIED; }
};

class Lobby {
 public:
    explicit Lobby(std::size_t maxRooms) : maxRooms_(maxRooms) {}

    // `make` builds the room object when a new room is admitted; it runs under the lock.
    using RoomFactory = std::function<std::shared_ptr<Room>()>;

    Admission Create(const std::string& version, const std::string& name,
                     const RoomSettings& settings, const std::string& userId,
                     const RoomFactory& make);
    Admission Join(const std::string& version, const std::string& name, const std::string& userId);
    Admission JoinOrCreate(const std::string& version, const std::string& name,
                           const RoomSettings& settings, const std::string& userId,
                           const RoomFactory& make);
    // Fill-room mode: the oldest matching room that still has a free seat.
    Admission JoinRandom(const std::string& version,
                         const std::map<std::string, wire::PropertyValue>& expected,
                         std::uint32_t maxPlayers, const std::string& userId);

    // Frees the user's seat. Returns true when the room is now empty.
    bool Release(const std::string& version, const std::string& name, const std::string& userId,
                 const Room* room);
    // Removes the room if it is still `room` and still empty; true when removed.
    bool RemoveIfEmpty(const std::string& version, const std::string& name, const Room* room);

    std::size_t RoomCount() const;
    // Every room with its settings and seats, for the directory the nodes share.
    std::vector<RoomListing> List() const;
    // Empties the lobby and hands back every room, for shutdown.
    std::vector<std::shared_ptr<Room>> TakeAll();

 private:
    struct Entry {
        std::shared_ptr<Room> room;
        std::string name;
        RoomSettings settings;
        std::set<std::string> userIds;
        std::uint64_t order = 0;
    };
    using Key = std::pair<std::string, std::string>;  // game version, room name

    Admission Admit(Entry& entry, const std::string& userId, bool created);
    Admission CreateLocked(const Key& key, const RoomSettings& settings, const std::string& userId,
                           const RoomFactory& make);
    Admission JoinLocked(const Key& key, const std::string& userId);
    void Reindex(const Key& key, Entry& entry);

    mutable std::mutex mutex_;
    std::size_t maxRooms_;
    std::uint64_t nextOrder_ = 1;
    std::map<Key, Entry> rooms_;
    // Visible, open rooms with a free seat, oldest first: the random search's candidates.
    std::map<std::pair<std::string, std::uint64_t>, Key> joinable_;
};

}  // namespace quorlan::rooms
