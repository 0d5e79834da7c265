// libFuzzer target for the rooms and the lobby together, driven the way the server drives
// them. Sessions of five users over two game versions create, join, join-or-create and
// search rooms, set their nickname and properties, raise events, leave and disconnect (a
// second login of a user closes its first session, later). As in the server, the lobby
// admits a session at once, and what the session then asks of its room waits first in the
// session (others may go ahead of it, as other threads do) and then in the room's queue (its
// event loop) until the input runs it; the room gives a leaving member's seat back as it
// removes the member, and a room that has stayed empty for the empty-room time on a virtual
// clock is removed.
//
// Every answer of the lobby and every report a session receives is compared with a model:
// actor numbers 1, 2, 3 ... in join order and never reused, no room over its maximum, each
// event delivered to every other member exactly once and in order, properties merged as the
// protocol says (a value with no field removes the key) and published to every member,
// user ids shown only where the room publishes them, nothing sent to a member after it has
// left, no session in two rooms, and every room gone once everyone has left.

#include <fuzzer/FuzzedDataProvider.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/rooms/Lobby.h"
#include "services/rooms/Room.h"
#include "services/rooms/fuzz/LobbyModel.h"

namespace {

namespace rooms = quorlan::rooms;
namespace wire = rooms::wire;
namespace fuzz = rooms::fuzz;
using fuzz::Mismatch;
using Key = fuzz::LobbyModel::Key;
using Properties = std::map<std::string, int>;  // key -> index into kValues

constexpr std::size_t kMaxRooms = 4;
constexpr std::uint32_t kServerMaxPlayers = 4;  // what a room's maximum of 0 stands for
constexpr std::int64_t kEmptyRoomSeconds = 10;
const char* const kVersions[] = {"1.2", "1.3"};
const char* const kNames[] = {"a", "b", "c", "d"};
const char* const kUsers[] = {"u0", "u1", "u2", "u3", "u4"};
const char* const kNicknames[] = {"", "Ann", "Bo"};
const char* const kKeys[] = {"gameMode", "bid", "avatar", "c"};

// The values a property can take; the same number as u8, as i32 and as text are different
// values. The last one has no field set: merged, it removes the key.
constexpr int kValueCount = 6;
constexpr int kNoValue = kValueCount - 1;
wire::PropertyValue Value(int index) {
    wire::PropertyValue v;
    switch (index) {
        case 0:
            v.set_u8(1);
            break;
        case 1:
            v.set_u8(2);
            break;
        case 2:
            v.set_i32(1);
            break;
        case 3:
            v.set_text("1");
            break;
        case 4:
            v.set_flag(true);
            break;
        default:
            break;
    }
    return v;
}

void Merge(Properties& table, const Properties& changes) {
    for (const auto& [key, value] : changes) {
        if (value == kNoValue) {
            table.erase(key);
        } else {
            table[key] = value;
        }
    }
}

template <class WireMap>
void Fill(WireMap& out, const Properties& table) {
    for (const auto& [key, value] : table) out[key] = Value(value);
}

// QUORLAN_FUZZ_LOG=1 writes each step of a run, for reading a finding.
const bool kTrace = std::getenv("QUORLAN_FUZZ_LOG") != nullptr;

template <class... Args>
void Trace(const char* format, Args... args) {
    if (kTrace) std::fprintf(stderr, format, args...);
}

// What a member must receive next: a frame, or word that it has left.
struct Expected {
    bool left = false;
    wire::ServerEnvelope envelope;
    bool reliable = true;
};

// One session's connection as the room sees it: every frame and the left notice are checked
// against what the model expects, in order.
class Sink final : public rooms::MemberSink {
 public:
    explicit Sink(int session) : session_(session) {}

    void Expect(Expected e) { expected_.push_back(std::move(e)); }
    bool Done() const { return expected_.empty(); }
    int session() const { return session_; }
    bool leftNoticed = false;  // set by OnLeft, taken by the harness

    void Deliver(const rooms::FramePtr& frame, bool reliable) override {
        wire::ServerEnvelope got;
        if (!frame || !got.ParseFromString(frame->bytes)) {
            Mismatch("a delivery", "a frame that does not parse");
        }
        if (expected_.empty() || expected_.front().left) {
            Mismatch("a delivery", Who() + " got an unexpected " + got.ShortDebugString());
        }
        const Expected e = std::move(expected_.front());
        expected_.pop_front();
        if (!google::protobuf::util::MessageDifferencer::Equals(e.envelope, got)) {
            Mismatch("a delivery", Who() + " got " + got.ShortDebugString() + ", expected " +
                                       e.envelope.ShortDebugString());
        }
        if (e.reliable != reliable) Mismatch("a delivery", Who() + " got the wrong reliability");
    }

    void OnLeft() override {
        if (expected_.empty() || !expected_.front().left) {
            Mismatch("leaving", Who() + " was told it left out of turn");
        }
        expected_.pop_front();
        leftNoticed = true;
    }

 private:
    std::string Who() const { return "session " + std::to_string(session_); }

    int session_;
    std::deque<Expected> expected_;
};

// What a session asks of its room, in the order asked.
struct Call {
    enum Kind { kAdd, kChange, kRelay, kRemove } kind = kAdd;
    std::shared_ptr<Sink> sink;
    // kAdd: who joins, as the session knows itself.
    std::string userId;
    std::string nickname;
    Properties properties;
    std::uint32_t requestId = 0;
    bool created = false;
    // kChange
    std::optional<std::string> newNickname;
    Properties changes;
    // kRelay
    std::uint32_t code = 0;
    std::string payload;
    bool reliable = true;
    // kRemove
    bool inactive = false;
    bool notify = false;
};

struct Member {
    Sink* sink;
    int actor;
    std::string userId;
    std::string nickname;
    Properties properties;
};

// A room with its queue and the model of what it holds.
struct LiveRoom {
    Key key;
    std::shared_ptr<rooms::Room> room;
    std::uint32_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    bool publishUserIds = false;
    Properties custom;
    std::vector<std::string> lobbyKeys;
    std::deque<Call> queue;
    std::vector<Member> members;  // ascending actor number
    int nextActor = 1;
    std::optional<std::int64_t> expiry;  // when it is removed if still empty
    bool inLobby = true;
};

struct Session {
    int id = 0;
    std::string userId;
    std::string version;
    std::shared_ptr<Sink> sink;
    enum State { kReady, kInRoom, kLeaving, kClosed } state = kReady;
    std::shared_ptr<LiveRoom> room;
    std::string nickname;
    Properties properties;
    // Asked of the room but not yet in its queue.
    std::optional<Call> outbox;
    std::shared_ptr<LiveRoom> outboxRoom;
    bool closing = false;  // its close is due, run when the input says
};

class Run {
 public:
    explicit Run(FuzzedDataProvider& in) : in_(in) {}

    void Step() {
        switch (in_.ConsumeIntegralInRange<int>(0, 13)) {
            case 0:
                Admit(Current(), kCreate);
                break;
            case 1:
                Admit(Current(), kJoin);
                break;
            case 2:
                Admit(Current(), kJoinOrCreate);
                break;
            case 3:
                Admit(Current(), kRandom);
                break;
            case 4:
                SetProperties(Current());
                break;
            case 5:
                SetNickname(Current());
                break;
            case 6:
                RaiseEvent(Current());
                break;
            case 7:
                Leave(Current());
                break;
            case 8:
                Disconnect();
                break;
            case 9:
                RunClose();
                break;
            case 10:
                FlushOne();
                break;
            case 11:
                RunRoom();
                break;
            case 12:
                Advance(in_.ConsumeIntegralInRange<std::int64_t>(1, kEmptyRoomSeconds + 2));
                break;
            default:
                Settle();
                break;
        }
        if (lobby_.RoomCount() != model_.rooms.size()) Mismatch("a step", "wrong room count");
    }

    // Everyone leaves: every session is closed, every queue runs, and after the empty-room
    // time no room is left.
    void Finish() {
        for (auto& s : sessions_) {
            if (s->state != Session::kClosed) s->closing = true;
        }
        for (auto& s : sessions_) Close(*s);
        Settle();
        for (const auto& [identity, live] : rooms_) {
            if (!live->members.empty() || !live->room->empty()) {
                Mismatch("everyone leaving", "room " + live->key.second + " still has members");
            }
        }
        Advance(kEmptyRoomSeconds);
        if (lobby_.RoomCount() != 0 || !model_.rooms.empty() || !rooms_.empty()) {
            Mismatch("everyone leaving", "a room outlived its members");
        }
    }

 private:
    enum Operation { kCreate, kJoin, kJoinOrCreate, kRandom };

    // The session of a user the input picks; a user without one logs in anew.
    Session& Current() {
        const std::size_t user = in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kUsers) - 1);
        Session*& s = current_[user];
        if (!s) {
            auto fresh = std::make_unique<Session>();
            fresh->id = static_cast<int>(sessions_.size());
            fresh->userId = kUsers[user];
            fresh->version = in_.PickValueInArray(kVersions);
            fresh->sink = std::make_shared<Sink>(fresh->id);
            s = fresh.get();
            sessions_.push_back(std::move(fresh));
        }
        // What the session asked before is in the room's queue before it asks anything more.
        Flush(*s);
        return *s;
    }

    Properties SomeProperties(int most) {
        Properties table;
        const int count = in_.ConsumeIntegralInRange<int>(0, most);
        for (int i = 0; i < count; ++i) {
            table[in_.PickValueInArray(kKeys)] = in_.ConsumeIntegralInRange<int>(0, kNoValue);
        }
        return table;
    }

    void Admit(Session& s, Operation operation) {
        const std::string name = in_.PickValueInArray(kNames);
        // The room's options, for the operations that may create it.
        wire::RoomOptions options;
        options.set_max_players(in_.ConsumeIntegralInRange<std::uint32_t>(0, 4));
        options.set_is_open(in_.ConsumeIntegralInRange<int>(0, 5) != 0);
        options.set_is_visible(in_.ConsumeIntegralInRange<int>(0, 3) != 0);
        options.set_publish_user_id(in_.ConsumeBool());
        const Properties custom = SomeProperties(3);
        Fill(*options.mutable_custom_properties(), custom);
        const int lobbyKeys = in_.ConsumeIntegralInRange<int>(0, 2);
        for (int i = 0; i < lobbyKeys; ++i)
            options.add_lobby_properties(in_.PickValueInArray(kKeys));
        const Properties expected = operation == kRandom ? SomeProperties(2) : Properties{};
        const std::uint32_t wantedMax = in_.ConsumeIntegralInRange<std::uint32_t>(0, 4);
        if (s.state != Session::kReady) return;  // the session refuses it itself

        fuzz::LobbyRoom settings;
        settings.maxPlayers =
            options.max_players() == 0 ? kServerMaxPlayers : options.max_players();
        settings.isOpen = options.is_open();
        settings.isVisible = options.is_visible();
        for (const auto& key : options.lobby_properties()) {
            auto it = custom.find(key);
            if (it != custom.end() && it->second != kNoValue)
                settings.lobbyProperties[key] = it->second;
        }
        const rooms::RoomSettings real = rooms::SettingsFromOptions(options, kServerMaxPlayers);
        std::shared_ptr<rooms::Room> made;
        auto factory = [&] {
            made = std::make_shared<rooms::Room>(s.version, name, options, real);
            return made;
        };

        const Key named{s.version, name};
        Key key = named;
        wire::ErrorCode answer = wire::ERROR_UNSPECIFIED;
        bool created = false;
        rooms::Admission got;
        const char* what = "create";
        switch (operation) {
            case kCreate:
                answer = model_.Create(key, settings, s.userId);
                created = true;
                got = lobby_.Create(s.version, name, real, s.userId, factory);
                break;
            case kJoin:
                what = "join";
                answer = model_.Join(key, s.userId);
                got = lobby_.Join(s.version, name, s.userId);
                break;
            case kJoinOrCreate:
                what = "join or create";
                created = model_.rooms.count(key) == 0;
                answer =
                    created ? model_.Create(key, settings, s.userId) : model_.Join(key, s.userId);
                got = lobby_.JoinOrCreate(s.version, name, real, s.userId, factory);
                break;
            case kRandom: {
                what = "random search";
                std::map<std::string, wire::PropertyValue> wanted;
                Fill(wanted, expected);
                const auto pick = model_.JoinRandom(s.version, expected, wantedMax, s.userId);
                if (pick) key = *pick;
                answer = pick ? wire::ERROR_UNSPECIFIED : wire::NO_MATCH_FOUND;
                got = lobby_.JoinRandom(s.version, wanted, wantedMax, s.userId);
                break;
            }
        }
        std::shared_ptr<LiveRoom> live;
        if (answer == wire::ERROR_UNSPECIFIED && created) {
            live = std::make_shared<LiveRoom>();
            live->key = key;
            live->room = made;
            live->maxPlayers = settings.maxPlayers;
            live->isOpen = settings.isOpen;
            live->isVisible = settings.isVisible;
            live->publishUserIds = options.publish_user_id();
            for (const auto& [k, v] : custom) {
                if (v != kNoValue) live->custom[k] = v;
            }
            live->lobbyKeys.assign(options.lobby_properties().begin(),
                                   options.lobby_properties().end());
            model_.rooms.at(key).identity = made.get();
            if (made) rooms_[made.get()] = live;
        } else if (answer == wire::ERROR_UNSPECIFIED) {
            live = rooms_.at(model_.rooms.at(key).identity);
        }
        Trace("session %d (%s, %s): %s %s -> error %d\n", s.id, s.userId.c_str(), s.version.c_str(),
              what, key.second.c_str(), static_cast<int>(got.error));
        fuzz::CheckAdmission(what, got, answer, key.second, created,
                             live ? live->room.get() : nullptr);
        if (!got.ok()) return;

        s.state = Session::kInRoom;
        s.room = live;
        Call add;
        add.kind = Call::kAdd;
        add.userId = s.userId;
        add.nickname = s.nickname;
        add.properties = s.properties;
        add.requestId = nextRequest_++;
        add.created = created;
        Post(s, std::move(add));
    }

    void SetProperties(Session& s) {
        Properties changes = SomeProperties(3);
        Merge(s.properties, changes);
        if (s.state != Session::kInRoom) return;
        Call change;
        change.kind = Call::kChange;
        change.changes = std::move(changes);
        Post(s, std::move(change));
    }

    void SetNickname(Session& s) {
        s.nickname = in_.PickValueInArray(kNicknames);
        if (s.state != Session::kInRoom) return;
        Call change;
        change.kind = Call::kChange;
        change.newNickname = s.nickname;
        Post(s, std::move(change));
    }

    void RaiseEvent(Session& s) {
        Call relay;
        relay.kind = Call::kRelay;
        relay.code = in_.ConsumeIntegral<std::uint8_t>();
        relay.reliable = in_.ConsumeIntegralInRange<int>(0, 3) != 0;
        // A serial number first, so that a repeated or reordered event shows.
        relay.payload = std::to_string(nextEvent_++) + ":" + in_.ConsumeRandomLengthString(8);
        if (s.state != Session::kInRoom) return;
        Post(s, std::move(relay));
    }

    void Leave(Session& s) {
        const bool inactive = in_.ConsumeBool();
        if (s.state != Session::kInRoom) return;
        Trace("session %d: leaves\n", s.id);
        s.state = Session::kLeaving;
        Call remove;
        remove.kind = Call::kRemove;
        remove.inactive = inactive;
        remove.notify = true;
        Post(s, std::move(remove));
    }

    // The user's connection goes (or the user logs in again elsewhere): the session closes
    // when its turn comes, and the user's next operation comes from a new session.
    void Disconnect() {
        const std::size_t user = in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kUsers) - 1);
        if (current_[user]) {
            Trace("session %d: connection lost\n", current_[user]->id);
            current_[user]->closing = true;
        }
        current_[user] = nullptr;
    }

    void RunClose() {
        std::vector<Session*> due;
        for (auto& s : sessions_) {
            if (s->closing) due.push_back(s.get());
        }
        if (!due.empty()) Close(*due[in_.ConsumeIntegralInRange<std::size_t>(0, due.size() - 1)]);
    }

    void Close(Session& s) {
        if (!s.closing) return;
        s.closing = false;
        Trace("session %d: closes\n", s.id);
        Flush(s);
        if (s.state == Session::kInRoom) {
            Call remove;
            remove.kind = Call::kRemove;
            Post(s, std::move(remove));
        }
        s.state = Session::kClosed;
    }

    // A member's seat in the lobby is given back by the room as it removes the member, so
    // that nobody is admitted to the seat while its member is still in the room.
    void ReleaseSeat(const LiveRoom& live, const std::string& userId) {
        const Key& key = live.key;
        const bool empty = model_.Release(key, userId, live.room.get());
        if (lobby_.Release(key.first, key.second, userId, live.room.get()) != empty) {
            Mismatch("a removal", "wrong emptiness for room " + key.second);
        }
    }

    void Post(Session& s, Call call) {
        call.sink = s.sink;
        s.outbox = std::move(call);
        s.outboxRoom = s.room;
    }

    void Flush(Session& s) {
        if (!s.outbox) return;
        Trace("session %d: call %d queued in room %s\n", s.id, static_cast<int>(s.outbox->kind),
              s.outboxRoom->key.second.c_str());
        s.outboxRoom->queue.push_back(std::move(*s.outbox));
        s.outbox.reset();
        s.outboxRoom.reset();
    }

    void FlushOne() {
        std::vector<Session*> waiting;
        for (auto& s : sessions_) {
            if (s->outbox) waiting.push_back(s.get());
        }
        if (!waiting.empty()) {
            Flush(*waiting[in_.ConsumeIntegralInRange<std::size_t>(0, waiting.size() - 1)]);
        }
    }

    void RunRoom() {
        std::vector<LiveRoom*> busy;
        for (const auto& [identity, live] : rooms_) {
            if (!live->queue.empty()) busy.push_back(live.get());
        }
        if (busy.empty()) return;
        LiveRoom& live = *busy[in_.ConsumeIntegralInRange<std::size_t>(0, busy.size() - 1)];
        Call call = std::move(live.queue.front());
        live.queue.pop_front();
        Execute(live, call);
    }

    // Every session's pending call goes to its room and every queue runs dry.
    void Settle() {
        for (auto& s : sessions_) Flush(*s);
        for (const auto& [identity, live] : rooms_) {
            while (!live->queue.empty()) {
                Call call = std::move(live->queue.front());
                live->queue.pop_front();
                Execute(*live, call);
            }
        }
    }

    // The empty-room timers that have run out remove their rooms, as the server's do: only a
    // room that is still empty, and only when the lobby has admitted nobody since.
    void Advance(std::int64_t seconds) {
        now_ += seconds;
        for (const auto& [identity, live] : rooms_) {
            if (!live->expiry || *live->expiry > now_) continue;
            live->expiry.reset();
            if (live->room->empty() != live->members.empty()) {
                Mismatch("the empty-room time", "room " + live->key.second + " has other members");
            }
            if (!live->room->empty()) continue;
            const bool removed = model_.RemoveIfEmpty(live->key, live->room.get());
            if (lobby_.RemoveIfEmpty(live->key.first, live->key.second, live->room.get()) !=
                removed) {
                Mismatch("the empty-room time", "wrong removal of room " + live->key.second);
            }
            if (removed) live->inLobby = false;
        }
        // A room gone from the lobby lives on while calls for it are pending.
        std::erase_if(rooms_, [&](const auto& entry) {
            const LiveRoom& live = *entry.second;
            if (live.inLobby || !live.queue.empty()) return false;
            for (const auto& s : sessions_) {
                if (s->outboxRoom.get() == &live) return false;
            }
            return true;
        });
    }

    void Describe(const LiveRoom& live, const Member& m, wire::Player* player, bool self) const {
        player->set_actor_number(m.actor);
        if (live.publishUserIds || self) player->set_user_id(m.userId);
        player->set_nickname(m.nickname);
        Fill(*player->mutable_properties(), m.properties);
    }

    Member* Find(LiveRoom& live, const Sink* sink) {
        for (auto& m : live.members) {
            if (m.sink == sink) return &m;
        }
        return nullptr;
    }

    void ExpectAll(LiveRoom& live, const wire::ServerEnvelope& envelope, const Sink* except,
                   bool reliable = true) {
        for (auto& m : live.members) {
            if (m.sink != except) m.sink->Expect({false, envelope, reliable});
        }
    }

    // Runs one call on the room, having told each member's sink what it must receive.
    void Execute(LiveRoom& live, const Call& call) {
        Sink* sink = call.sink.get();
        Member* member = Find(live, sink);
        Trace("room %s runs call %d of session %d\n", live.key.second.c_str(),
              static_cast<int>(call.kind), sink->session());
        const char* what = "a room call";
        switch (call.kind) {
            case Call::kAdd: {
                what = "a join";
                if (member) Mismatch(what, "a member joined its room again");
                for (const auto& [identity, other] : rooms_) {
                    if (other.get() != &live && Find(*other, sink)) {
                        Mismatch(what, "a session joined a second room");
                    }
                }
                if (live.members.size() >= live.maxPlayers) {
                    Mismatch(what, "room " + live.key.second + " would go over its maximum");
                }
                live.expiry.reset();
                live.members.push_back(
                    {sink, live.nextActor++, call.userId, call.nickname, call.properties});
                const Member& self = live.members.back();
                wire::ServerEnvelope joined;
                joined.set_request_id(call.requestId);
                auto* body = joined.mutable_room_joined();
                body->set_created(call.created);
                body->set_actor_number(self.actor);
                auto* room = body->mutable_room();
                room->set_name(live.key.second);
                room->set_max_players(live.maxPlayers);
                room->set_is_open(live.isOpen);
                room->set_is_visible(live.isVisible);
                Fill(*room->mutable_custom_properties(), live.custom);
                for (const auto& key : live.lobbyKeys) room->add_lobby_properties(key);
                for (const auto& m : live.members) {
                    Describe(live, m, room->add_players(), &m == &self);
                }
                sink->Expect({false, joined, true});
                wire::ServerEnvelope entered;
                Describe(live, self, entered.mutable_player_entered()->mutable_player(), false);
                ExpectAll(live, entered, sink);
                rooms::PlayerInfo info{call.userId, call.nickname, {}};
                Fill(info.properties, call.properties);
                const int actor =
                    live.room->Add(call.sink, std::move(info), call.requestId, call.created);
                if (actor != self.actor) Mismatch(what, "the wrong actor number");
                break;
            }
            case Call::kChange: {
                what = "a change";
                if (!member) break;
                wire::ServerEnvelope changed;
                auto* body = changed.mutable_player_changed();
                body->set_actor_number(member->actor);
                if (call.newNickname) {
                    member->nickname = *call.newNickname;
                    body->set_nickname(*call.newNickname);
                }
                Merge(member->properties, call.changes);
                Fill(*body->mutable_properties(), call.changes);
                ExpectAll(live, changed, nullptr);
                google::protobuf::Map<std::string, wire::PropertyValue> changes;
                Fill(changes, call.changes);
                live.room->Change(sink, call.newNickname, std::move(changes));
                break;
            }
            case Call::kRelay: {
                what = "an event";
                if (member) {
                    wire::ServerEnvelope event;
                    auto* body = event.mutable_event_received();
                    body->set_code(call.code);
                    body->set_payload(call.payload);
                    body->set_sender_actor(member->actor);
                    ExpectAll(live, event, sink, call.reliable);
                }
                live.room->Relay(sink, call.code, call.payload, call.reliable, {});
                break;
            }
            case Call::kRemove: {
                what = "a removal";
                ReleaseSeat(live, sessions_.at(static_cast<std::size_t>(sink->session()))->userId);
                bool last = false;
                if (member) {
                    const int actor = member->actor;
                    live.members.erase(live.members.begin() + (member - live.members.data()));
                    last = live.members.empty();
                    wire::ServerEnvelope left;
                    left.mutable_player_left()->set_actor_number(actor);
                    left.mutable_player_left()->set_inactive(call.inactive);
                    ExpectAll(live, left, nullptr);
                    if (call.notify) sink->Expect({true, {}, true});
                }
                if (live.room->Remove(sink, call.inactive, call.notify) != last) {
                    Mismatch(what, "the wrong answer to whether the room is empty");
                }
                if (last) live.expiry = now_ + kEmptyRoomSeconds;
                if (sink->leftNoticed) {
                    sink->leftNoticed = false;
                    Session& s = *sessions_.at(static_cast<std::size_t>(sink->session()));
                    if (s.state == Session::kLeaving) {
                        s.state = Session::kReady;
                        s.room.reset();
                    }
                }
                break;
            }
        }
        if (!sink->Done()) Mismatch(what, "a report did not reach the session it was for");
        for (const auto& m : live.members) {
            if (!m.sink->Done()) Mismatch(what, "a report did not reach a member");
        }
        if (live.room->size() != live.members.size()) Mismatch(what, "the wrong member count");
    }

    FuzzedDataProvider& in_;
    rooms::Lobby lobby_{kMaxRooms};
    fuzz::LobbyModel model_{kMaxRooms};
    std::map<const rooms::Room*, std::shared_ptr<LiveRoom>> rooms_;
    std::vector<std::unique_ptr<Session>> sessions_;
    Session* current_[std::size(kUsers)] = {};
    std::int64_t now_ = 0;
    std::uint32_t nextRequest_ = 1;
    std::uint64_t nextEvent_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Run run(in);
    for (int step = 0; step < 256 && in.remaining_bytes() > 0; ++step) run.Step();
    run.Finish();
    return 0;
}
