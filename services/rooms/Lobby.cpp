/*
 * Keeps the table of rooms per game version and reserves seats in it. Public methods take the
 * mutex and then use private helpers that expect it to be held; it is not recursive, so public
 * methods must not call one another. joinable_ is a second index over the same entries, so a
 * change to a room's seats must be followed by Reindex, or random joins would work from stale
 * data. Refusals are returned as an Admission carrying an error code, not thrown.
 */
#include "services/rooms/Lobby.h"

#include <algorithm>

namespace quorlan::rooms {
namespace {

// The room pointer stays null. The code must not be ERROR_UNSPECIFIED, which ok() reads as
// success.
Admission Refuse(wire::ErrorCode code, std::string message) {
    Admission a;
    a.error = code;
    a.message = std::move(message);
    return a;
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

}  // namespace

RoomSettings SettingsFromOptions(const wire::RoomOptions& options, std::uint32_t defaultMax) {
    RoomSettings s;
    s.maxPlayers = options.max_players() == 0 ? defaultMax : options.max_players();
    s.isOpen = options.is_open();
    s.isVisible = options.is_visible();
    // A listed key with no matching property, or with an unset value, is skipped without an error.
    // A search that asks for that key then does not match the room.
    for (const auto& key : options.lobby_properties()) {
        auto it = options.custom_properties().find(key);
        if (it != options.custom_properties().end() &&
            it->second.value_case() != wire::PropertyValue::VALUE_NOT_SET) {
            s.lobbyProperties[key] = it->second;
        }
    }
    return s;
}

// Checks nothing itself: callers must already have ruled out a full room and a duplicate user, and
// must call Reindex afterwards.
Admission Lobby::Admit(Entry& entry, const std::string& userId, bool created) {
    entry.userIds.insert(userId);
    Admission a;
    a.room = entry.room;
    a.created = created;
    a.roomName = entry.name;
    return a;
}

// Recomputes membership from the entry, so repeating it is harmless: emplace keeps an existing
// item and erasing a missing one does nothing. With maxPlayers 4, the third player leaves the room
// listed, and the fourth makes 4 < 4 false and removes it.
void Lobby::Reindex(const Key& key, Entry& entry) {
    const auto indexKey = std::make_pair(key.first, entry.order);
    const bool joinable = entry.settings.isVisible && entry.settings.isOpen &&
                          entry.userIds.size() < entry.settings.maxPlayers;
    if (joinable) {
        joinable_.emplace(indexKey, key);
    } else {
        joinable_.erase(indexKey);
    }
}

Admission Lobby::CreateLocked(const Key& key, const RoomSettings& settings,
                              const std::string& userId, const RoomFactory& make) {
    // Tested before the limit, so a taken name reports ROOM_EXISTS even when the server is full.
    if (rooms_.count(key) != 0) {
        return Refuse(wire::ROOM_EXISTS, "Room " + Quoted(key.second) + " already exists.");
    }
    if (rooms_.size() >= maxRooms_) {
        return Refuse(wire::ROOM_LIMIT_REACHED, "The server has no room for more rooms.");
    }
    Entry& entry = rooms_[key];
    // The factory runs with the mutex held, so it must not call back into the lobby or it would
    // deadlock.
    entry.room = make();
    entry.name = key.second;
    entry.settings = settings;
    // The counter only grows, so a smaller order means an older room and index keys do not
    // collide.
    entry.order = nextOrder_++;
    Admission a = Admit(entry, userId, true);
    Reindex(key, entry);
    return a;
}

// The order of the tests decides the answer: a user already seated in a full room is told so, not
// that it is full. Visibility is not tested, so a hidden room can still be joined by name.
Admission Lobby::JoinLocked(const Key& key, const std::string& userId) {
    auto it = rooms_.find(key);
    if (it == rooms_.end()) {
        return Refuse(wire::ROOM_NOT_FOUND, "Room " + Quoted(key.second) + " does not exist.");
    }
    Entry& entry = it->second;
    if (!entry.settings.isOpen) {
        return Refuse(wire::ROOM_CLOSED, "Room " + Quoted(key.second) + " is closed.");
    }
    if (entry.userIds.count(userId) != 0) {
        return Refuse(wire::USER_ALREADY_IN_ROOM,
                      "This user is already in room " + Quoted(key.second) + ".");
    }
    if (entry.userIds.size() >= entry.settings.maxPlayers) {
        return Refuse(wire::ROOM_FULL, "Room " + Quoted(key.second) + " is full.");
    }
    Admission a = Admit(entry, userId, false);
    Reindex(key, entry);
    return a;
}

Admission Lobby::Create(const std::string& version, const std::string& name,
                        const RoomSettings& settings, const std::string& userId,
                        const RoomFactory& make) {
    std::lock_guard lock(mutex_);
    return CreateLocked({version, name}, settings, userId, make);
}

Admission Lobby::Join(const std::string& version, const std::string& name,
                      const std::string& userId) {
    std::lock_guard lock(mutex_);
    return JoinLocked({version, name}, userId);
}

Admission Lobby::JoinOrCreate(const std::string& version, const std::string& name,
                              const RoomSettings& settings, const std::string& userId,
                              const RoomFactory& make) {
    // One lock spans the lookup and the creation. Otherwise two callers could both find no room,
    // and the slower one would get ROOM_EXISTS. When the room exists, the settings passed in are
    // ignored.
    std::lock_guard lock(mutex_);
    const Key key{version, name};
    if (rooms_.count(key) != 0) return JoinLocked(key, userId);
    return CreateLocked(key, settings, userId, make);
}

Admission Lobby::JoinRandom(const std::string& version,
                            const std::map<std::string, wire::PropertyValue>& expected,
                            std::uint32_t maxPlayers, const std::string& userId) {
    std::lock_guard lock(mutex_);
    // Orders start at 1, so {version, 0} sorts just before that version's oldest room. The walk
    // stops where the version changes.
    for (auto it = joinable_.lower_bound({version, 0});
         it != joinable_.end() && it->first.first == version; ++it) {
        Entry& entry = rooms_.at(it->second);
        // The size must be equal, not merely large enough: a search for 4 skips a room for 8.
        if (maxPlayers != 0 && entry.settings.maxPlayers != maxPlayers) continue;
        if (entry.userIds.count(userId) != 0) continue;
        // An empty `expected` matches any room, and additional properties on the room do not
        // matter.
        const bool matches = std::all_of(expected.begin(), expected.end(), [&](const auto& wanted) {
            auto have = entry.settings.lobbyProperties.find(wanted.first);
            return have != entry.settings.lobbyProperties.end() &&
                   SameValue(have->second, wanted.second);
        });
        if (!matches) continue;
        // Copied because Reindex may erase the index item that `it` points to when this player
        // takes the last seat. The iterator must not be used after that.
        const Key key = it->second;
        Admission a = Admit(entry, userId, false);
        Reindex(key, entry);
        return a;
    }
    return Refuse(wire::NO_MATCH_FOUND, "No match found.");
}

bool Lobby::Release(const std::string& version, const std::string& name, const std::string& userId,
                    const Room* room) {
    std::lock_guard lock(mutex_);
    const Key key{version, name};
    auto it = rooms_.find(key);
    // Comparing the pointer keeps a late release from freeing a seat in a newer room that took the
    // same name.
    if (it == rooms_.end() || it->second.room.get() != room) return false;
    it->second.userIds.erase(userId);
    Reindex(key, it->second);
    return it->second.userIds.empty();
}

// The emptiness test is repeated because another user may have joined after Release returned true
// and gave up the lock.
bool Lobby::RemoveIfEmpty(const std::string& version, const std::string& name, const Room* room) {
    std::lock_guard lock(mutex_);
    const Key key{version, name};
    auto it = rooms_.find(key);
    if (it == rooms_.end() || it->second.room.get() != room || !it->second.userIds.empty()) {
        return false;
    }
    // Done first because it reads the order through `it`, which the next erase invalidates. A room
    // that is not indexed is no problem here.
    joinable_.erase({version, it->second.order});
    rooms_.erase(it);
    return true;
}

std::size_t Lobby::RoomCount() const {
    std::lock_guard lock(mutex_);
    return rooms_.size();
}

std::vector<RoomListing> Lobby::List() const {
    std::lock_guard lock(mutex_);
    std::vector<RoomListing> list;
    list.reserve(rooms_.size());
    for (const auto& [key, entry] : rooms_) {
        list.push_back({key.first, key.second, entry.settings,
                        std::vector<std::string>(entry.userIds.begin(), entry.userIds.end())});
    }
    return list;
}

// Once the table is cleared, a later Release for one of these rooms finds no entry and returns
// false.
std::vector<std::shared_ptr<Room>> Lobby::TakeAll() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Room>> all;
    for (auto& [key, entry] : rooms_) all.push_back(std::move(entry.room));
    rooms_.clear();
    joinable_.clear();
    return all;
}

}  // namespace quorlan::rooms
