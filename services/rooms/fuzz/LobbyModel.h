#pragma once

// A plain model of what the lobby promises, for the fuzz targets that drive the lobby and
// compare every answer with it: room names unique per game version, the room limit, closed
// rooms refused, a user never twice in one room, no room admitting more than its maximum,
// the random search taking the oldest visible, open, matching room with a free seat, and a
// room removed only when empty and only by its own identity. Property values are indexes
// into the target's own table of values, so two values are equal when their indexes are.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "services/rooms/Lobby.h"

namespace quorlan::rooms::fuzz {

[[noreturn]] inline void Mismatch(const char* operation, const std::string& detail) {
    std::fprintf(stderr, "the service and its model differ after %s: %s\n", operation,
                 detail.c_str());
    std::abort();
}

// What the lobby knows of one room.
struct LobbyRoom {
    const Room* identity = nullptr;
    std::uint32_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    std::map<std::string, int> lobbyProperties;  // key -> value index
    std::set<std::string> users;                 // seats taken
    std::uint64_t order = 0;                     // creation order
};

class LobbyModel {
 public:
    using Key = std::pair<std::string, std::string>;  // game version, room name

    explicit LobbyModel(std::size_t maxRooms) : maxRooms_(maxRooms) {}

    // Each admission returns the error the lobby must answer and, when it admits, takes the
    // seat in the model.
    wire::ErrorCode Create(const Key& key, const LobbyRoom& settings, const std::string& user) {
        if (rooms.count(key) != 0) return wire::ROOM_EXISTS;
        if (rooms.size() >= maxRooms_) return wire::ROOM_LIMIT_REACHED;
        LobbyRoom& room = rooms[key] = settings;
        room.order = nextOrder_++;
        room.users = {user};
        return wire::ERROR_UNSPECIFIED;
    }

    wire::ErrorCode Join(const Key& key, const std::string& user) {
        auto it = rooms.find(key);
        if (it == rooms.end()) return wire::ROOM_NOT_FOUND;
        LobbyRoom& room = it->second;
        if (!room.isOpen) return wire::ROOM_CLOSED;
        if (room.users.count(user) != 0) return wire::USER_ALREADY_IN_ROOM;
        if (room.users.size() >= room.maxPlayers) return wire::ROOM_FULL;
        room.users.insert(user);
        return wire::ERROR_UNSPECIFIED;
    }

    // The room the random search must pick, its seat taken; none when nothing matches.
    std::optional<Key> JoinRandom(const std::string& version,
                                  const std::map<std::string, int>& expected,
                                  std::uint32_t maxPlayers, const std::string& user) {
        const Key* pick = nullptr;
        for (const auto& [key, room] : rooms) {
            if (key.first != version || !room.isOpen || !room.isVisible ||
                room.users.size() >= room.maxPlayers || room.users.count(user) != 0 ||
                (maxPlayers != 0 && room.maxPlayers != maxPlayers) || !Matches(room, expected)) {
                continue;
            }
            if (!pick || room.order < rooms.at(*pick).order) pick = &key;
        }
        if (!pick) return std::nullopt;
        rooms.at(*pick).users.insert(user);
        return *pick;
    }

    // Frees the user's seat when `identity` is the room's; true when the room is now empty.
    bool Release(const Key& key, const std::string& user, const Room* identity) {
        auto it = rooms.find(key);
        if (it == rooms.end() || it->second.identity != identity) return false;
        it->second.users.erase(user);
        return it->second.users.empty();
    }

    bool RemoveIfEmpty(const Key& key, const Room* identity) {
        auto it = rooms.find(key);
        if (it == rooms.end() || it->second.identity != identity || !it->second.users.empty()) {
            return false;
        }
        rooms.erase(it);
        return true;
    }

    std::map<Key, LobbyRoom> rooms;

 private:
    static bool Matches(const LobbyRoom& room, const std::map<std::string, int>& expected) {
        for (const auto& [key, value] : expected) {
            auto have = room.lobbyProperties.find(key);
            if (have == room.lobbyProperties.end() || have->second != value) return false;
        }
        return true;
    }

    std::size_t maxRooms_;
    std::uint64_t nextOrder_ = 1;
};

// Compares the lobby's answer to an admission with the model's: `expected` is the model's
// answer, `roomName` and `room` the name and identity of the room it admitted to.
inline void CheckAdmission(const char* operation, const Admission& got, wire::ErrorCode expected,
                           const std::string& roomName, bool created, const Room* room) {
    if (got.error != expected) {
        Mismatch(operation, "error " + std::to_string(got.error) + ", expected " +
                                std::to_string(expected) + " for room " + roomName);
    }
    if (!got.ok()) {
        if (got.room || got.message.empty()) Mismatch(operation, "a refusal without reason");
        return;
    }
    if (got.created != created || got.roomName != roomName || got.room.get() != room) {
        Mismatch(operation, "admitted to the wrong room or with the wrong created flag");
    }
}

}  // namespace quorlan::rooms::fuzz
