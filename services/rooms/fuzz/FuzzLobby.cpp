// libFuzzer target for the lobby's state machine: a sequence of operations from several
// clients (create, join, join-or-create, random search, leave, removal of an empty room),
// across two game versions and a handful of room names so that they collide, each checked
// against a plain model of what the lobby promises: names unique per version, no room over
// its maximum, closed rooms refused, a user never twice in one room, the random search
// taking the oldest visible, open, matching room with a free seat, a room removed only when
// empty and only by its own identity, and the room limit. The model is the one the rooms
// target checks the lobby against too (LobbyModel.h).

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
#include "services/rooms/fuzz/LobbyModel.h"

namespace {

namespace rooms = quorlan::rooms;
namespace wire = rooms::wire;
namespace fuzz = rooms::fuzz;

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

using Key = fuzz::LobbyModel::Key;
using fuzz::Mismatch;

wire::PropertyValue Mode(std::int32_t value) {
    wire::PropertyValue v;
    v.set_i32(value);
    return v;
}

struct Run {
    rooms::Lobby lobby{kMaxRooms};
    fuzz::LobbyModel model{kMaxRooms};
    std::uintptr_t nextRoom = 1;
    std::shared_ptr<rooms::Room> made;  // the room the factory handed out last

    rooms::Lobby::RoomFactory Factory() {
        return [this] {
            made = FakeRoom(nextRoom++);
            return made;
        };
    }

    void Compare(const char* operation, const rooms::Admission& got, wire::ErrorCode expected,
                 const Key& key, bool created) {
        if (expected == wire::ERROR_UNSPECIFIED && created)
            model.rooms.at(key).identity = made.get();
        const auto it = model.rooms.find(key);
        fuzz::CheckAdmission(operation, got, expected, key.second, created,
                             it == model.rooms.end() ? nullptr : it->second.identity);
    }

    // The identity of the named room, or with `stale` one that no room has.
    const rooms::Room* Identity(const Key& key, bool stale) {
        if (stale) return FakeRoom(nextRoom + 7).get();
        const auto it = model.rooms.find(key);
        return it == model.rooms.end() ? nullptr : it->second.identity;
    }

    void Step(FuzzedDataProvider& in) {
        const std::string version = in.PickValueInArray(kVersions);
        const std::string name = in.PickValueInArray(kNames);
        const std::string user = in.PickValueInArray(kUsers);
        const Key key{version, name};
        fuzz::LobbyRoom settings;
        settings.maxPlayers = in.ConsumeIntegralInRange<std::uint32_t>(1, 4);
        settings.isOpen = in.ConsumeIntegralInRange<int>(0, 5) != 0;
        settings.isVisible = in.ConsumeIntegralInRange<int>(0, 3) != 0;
        const int mode = in.ConsumeIntegralInRange<int>(-1, 2);
        if (mode >= 0) settings.lobbyProperties["gameMode"] = mode;
        rooms::RoomSettings lobbySettings;
        lobbySettings.maxPlayers = settings.maxPlayers;
        lobbySettings.isOpen = settings.isOpen;
        lobbySettings.isVisible = settings.isVisible;
        if (mode >= 0) lobbySettings.lobbyProperties["gameMode"] = Mode(mode);

        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
            case 0: {
                const auto expected = model.Create(key, settings, user);
                Compare("create", lobby.Create(version, name, lobbySettings, user, Factory()),
                        expected, key, true);
                break;
            }
            case 1: {
                const auto expected = model.Join(key, user);
                Compare("join", lobby.Join(version, name, user), expected, key, false);
                break;
            }
            case 2: {
                const bool exists = model.rooms.count(key) != 0;
                const auto expected =
                    exists ? model.Join(key, user) : model.Create(key, settings, user);
                Compare("join or create",
                        lobby.JoinOrCreate(version, name, lobbySettings, user, Factory()), expected,
                        key, !exists);
                break;
            }
            case 3: {
                const std::uint32_t wantedMax = in.ConsumeIntegralInRange<std::uint32_t>(0, 4);
                std::map<std::string, wire::PropertyValue> expectedProperties;
                std::map<std::string, int> expectedModel;
                if (mode >= 0) {
                    expectedProperties["gameMode"] = Mode(mode);
                    expectedModel["gameMode"] = mode;
                }
                const auto pick = model.JoinRandom(version, expectedModel, wantedMax, user);
                const auto got = lobby.JoinRandom(version, expectedProperties, wantedMax, user);
                Compare("random search", got, pick ? wire::ERROR_UNSPECIFIED : wire::NO_MATCH_FOUND,
                        pick ? *pick : key, false);
                break;
            }
            case 4: {
                // Leaving, sometimes with the identity of a room that is gone or another one.
                const rooms::Room* identity = Identity(key, in.ConsumeBool());
                const bool expectEmpty = model.Release(key, user, identity);
                if (lobby.Release(version, name, user, identity) != expectEmpty) {
                    Mismatch("release", "wrong emptiness for room " + name);
                }
                break;
            }
            case 5: {
                const rooms::Room* identity = Identity(key, in.ConsumeBool());
                const bool expectRemoved = model.RemoveIfEmpty(key, identity);
                if (lobby.RemoveIfEmpty(version, name, identity) != expectRemoved) {
                    Mismatch("removal", "wrong outcome for room " + name);
                }
                break;
            }
        }
        if (lobby.RoomCount() != model.rooms.size()) Mismatch("an operation", "wrong room count");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Run run;
    for (int step = 0; step < 256 && in.remaining_bytes() > 0; ++step) run.Step(in);
    const auto all = run.lobby.TakeAll();
    if (all.size() != run.model.rooms.size() || run.lobby.RoomCount() != 0) {
        Mismatch("taking every room", "wrong count");
    }
    return 0;
}
