// libFuzzer target for the lobby's state machine: a sequence of operations from several
// clients (create, join, join-or-create, random search, leave, removal of an empty room),
// across two game versions and a handful of room names so that they collide, each checked
// against a plain model of what the lobby promises: names unique per version, no room over
// its maximum, closed rooms refused, a user never twice in one room, the random search
// taking the oldest visible, open, matching room with a free seat, a room removed only when
// empty and only by its own identity, and the room limit.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "services/rooms/Lobby.h"

namespace {

namespace rooms = quorlan::rooms;
namespace wire = rooms::wire;

constexpr std::size_t kMaxRooms = 6;
const char* const kVersions[] = {"1.2", "1.3"};
const char* const kNames[] = {"a", "b", "c", "d", "e", "f", "g"};
const char* const kUsers[] = {"u0", "u1", "u2", "u3", "u4"};

// A room object the lobby only stores and compares: a distinct address per room, owned by
// nobody (the lobby never looks inside).
std::shared_ptr<rooms::Room> FakeRoom(std::uintptr_t id) {
    return std::shared_ptr<rooms::Room>(std::shared_ptr<void>(),
                                        reinterpret_cast<rooms::Room*>(id * 16));
}

struct ModelRoom {
    const rooms::Room* room = nullptr;
    std::uint32_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    std::optional<std::int32_t> mode;  // the one lobby property
    std::set<std::string> users;
    std::uint64_t order = 0;
};
using Key = std::pair<std::string, std::string>;

[[noreturn]] void Mismatch(const char* operation, const std::string& detail) {
    std::fprintf(stderr, "lobby and model differ after %s: %s\n", operation, detail.c_str());
    std::abort();
}

wire::PropertyValue Mode(std::int32_t value) {
    wire::PropertyValue v;
    v.set_i32(value);
    return v;
}

struct Run {
    rooms::Lobby lobby{kMaxRooms};
    std::map<Key, ModelRoom> model;
    std::uint64_t nextOrder = 1;
    std::uintptr_t nextRoom = 1;
    std::shared_ptr<rooms::Room> made;  // the room the factory handed out last

    rooms::Lobby::RoomFactory Factory() {
        return [this] {
            made = FakeRoom(nextRoom++);
            return made;
        };
    }

    // What the lobby must answer to an admission, from the model; applies it to the model.
    wire::ErrorCode ExpectCreate(const Key& key, const ModelRoom& settings,
                                 const std::string& user) {
        if (model.count(key) != 0) return wire::ROOM_EXISTS;
        if (model.size() >= kMaxRooms) return wire::ROOM_LIMIT_REACHED;
        ModelRoom& room = model[key] = settings;
        room.order = nextOrder++;
        room.users = {user};
        return wire::ERROR_UNSPECIFIED;
    }
    wire::ErrorCode ExpectJoin(const Key& key, const std::string& user) {
        auto it = model.find(key);
        if (it == model.end()) return wire::ROOM_NOT_FOUND;
        ModelRoom& room = it->second;
        if (!room.isOpen) return wire::ROOM_CLOSED;
        if (room.users.count(user) != 0) return wire::USER_ALREADY_IN_ROOM;
        if (room.users.size() >= room.maxPlayers) return wire::ROOM_FULL;
        room.users.insert(user);
        return wire::ERROR_UNSPECIFIED;
    }

    void Compare(const char* operation, const rooms::Admission& got, wire::ErrorCode expected,
                 const Key& key, bool created) {
        if (got.error != expected) {
            Mismatch(operation, "error " + std::to_string(got.error) + ", expected " +
                                    std::to_string(expected) + " for room " + key.second);
        }
        if (!got.ok()) {
            if (got.room || got.message.empty()) Mismatch(operation, "a refusal without reason");
            return;
        }
        ModelRoom& room = model.at(key);
        if (created) room.room = made.get();
        if (got.created != created || got.roomName != key.second || got.room.get() != room.room) {
            Mismatch(operation, "admitted to the wrong room or with the wrong created flag");
        }
    }

    void Step(FuzzedDataProvider& in) {
        const std::string version = in.PickValueInArray(kVersions);
        const std::string name = in.PickValueInArray(kNames);
        const std::string user = in.PickValueInArray(kUsers);
        const Key key{version, name};
        ModelRoom settings;
        settings.maxPlayers = in.ConsumeIntegralInRange<std::uint32_t>(1, 4);
        settings.isOpen = in.ConsumeIntegralInRange<int>(0, 5) != 0;
        settings.isVisible = in.ConsumeIntegralInRange<int>(0, 3) != 0;
        const int mode = in.ConsumeIntegralInRange<int>(-1, 2);
        if (mode >= 0) settings.mode = mode;
        rooms::RoomSettings lobbySettings;
        lobbySettings.maxPlayers = settings.maxPlayers;
        lobbySettings.isOpen = settings.isOpen;
        lobbySettings.isVisible = settings.isVisible;
        if (settings.mode) lobbySettings.lobbyProperties["gameMode"] = Mode(*settings.mode);

        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
            case 0: {
                const auto expected = ExpectCreate(key, settings, user);
                Compare("create", lobby.Create(version, name, lobbySettings, user, Factory()),
                        expected, key, true);
                break;
            }
            case 1: {
                const auto expected = ExpectJoin(key, user);
                Compare("join", lobby.Join(version, name, user), expected, key, false);
                break;
            }
            case 2: {
                const bool exists = model.count(key) != 0;
                const auto expected =
                    exists ? ExpectJoin(key, user) : ExpectCreate(key, settings, user);
                Compare("join or create",
                        lobby.JoinOrCreate(version, name, lobbySettings, user, Factory()), expected,
                        key, !exists);
                break;
            }
            case 3: {
                const std::uint32_t wantedMax = in.ConsumeIntegralInRange<std::uint32_t>(0, 4);
                std::map<std::string, wire::PropertyValue> expectedProperties;
                if (settings.mode) expectedProperties["gameMode"] = Mode(*settings.mode);
                // The oldest room of this version a new player may take.
                const Key* pick = nullptr;
                std::uint64_t oldest = 0;
                for (const auto& [k, room] : model) {
                    if (k.first != version || !room.isOpen || !room.isVisible ||
                        room.users.size() >= room.maxPlayers || room.users.count(user) != 0 ||
                        (wantedMax != 0 && room.maxPlayers != wantedMax) ||
                        (settings.mode && room.mode != settings.mode)) {
                        continue;
                    }
                    if (!pick || room.order < oldest) {
                        pick = &k;
                        oldest = room.order;
                    }
                }
                const auto got = lobby.JoinRandom(version, expectedProperties, wantedMax, user);
                if (!pick) {
                    Compare("random search", got, wire::NO_MATCH_FOUND, key, false);
                    break;
                }
                const Key picked = *pick;
                model.at(picked).users.insert(user);
                Compare("random search", got, wire::ERROR_UNSPECIFIED, picked, false);
                break;
            }
            case 4: {
                // Leaving, sometimes with the identity of a room that is gone or another one.
                auto it = model.find(key);
                const bool stale = in.ConsumeBool();
                const rooms::Room* identity = stale               ? FakeRoom(nextRoom + 7).get()
                                              : it == model.end() ? nullptr
                                                                  : it->second.room;
                bool expectEmpty = false;
                if (it != model.end() && identity == it->second.room) {
                    it->second.users.erase(user);
                    expectEmpty = it->second.users.empty();
                }
                if (lobby.Release(version, name, user, identity) != expectEmpty) {
                    Mismatch("release", "wrong emptiness for room " + name);
                }
                break;
            }
            case 5: {
                auto it = model.find(key);
                const bool stale = in.ConsumeBool();
                const rooms::Room* identity = stale               ? FakeRoom(nextRoom + 7).get()
                                              : it == model.end() ? nullptr
                                                                  : it->second.room;
                const bool expectRemoved =
                    it != model.end() && identity == it->second.room && it->second.users.empty();
                if (expectRemoved) model.erase(it);
                if (lobby.RemoveIfEmpty(version, name, identity) != expectRemoved) {
                    Mismatch("removal", "wrong outcome for room " + name);
                }
                break;
            }
        }
        if (lobby.RoomCount() != model.size()) Mismatch("an operation", "wrong room count");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Run run;
    for (int step = 0; step < 256 && in.remaining_bytes() > 0; ++step) run.Step(in);
    const auto all = run.lobby.TakeAll();
    if (all.size() != run.model.size() || run.lobby.RoomCount() != 0) {
        Mismatch("taking every room", "wrong count");
    }
    return 0;
}
