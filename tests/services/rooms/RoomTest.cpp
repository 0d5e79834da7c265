// A room on its own, its members recording sinks: actor numbers, the order of its reports,
// property merges and the fan-out of events, with no socket or thread involved.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/rooms/Room.h"

namespace quorlan::rooms {
namespace {

using Body = wire::ServerEnvelope::BodyCase;

// A member that keeps every frame it is given, decoded, and counts its OnLeft calls.
class Recorder : public MemberSink {
 public:
    // A frame that fails to parse fails the test and returns before anything is stored, so the
    // three vectors stay in step: index i in each refers to the same delivery.
    void Deliver(const FramePtr& frame, bool reliable) override {
        wire::ServerEnvelope envelope;
        ASSERT_TRUE(envelope.ParseFromString(frame->bytes));
        received.push_back(envelope);
        reliableFlags.push_back(reliable);
        // Keeps the pointer itself, not only the decoded copy, so that a test can check whether
        // two members were handed the same frame object.
        frames.push_back(frame);
    }
    void OnLeft() override { ++lefts; }

    // Reduces the deliveries to their body cases, so that one comparison checks their number,
    // their kinds and their order.
    std::vector<Body> Kinds() const {
        std::vector<Body> kinds;
        for (const auto& e : received) kinds.push_back(e.body_case());
        return kinds;
    }
    // Drops the deliveries so far, so that indexes start at 0 again for the next step. The count
    // in `lefts` is kept.
    void Forget() {
        received.clear();
        reliableFlags.clear();
        frames.clear();
    }

    std::vector<wire::ServerEnvelope> received;
    std::vector<bool> reliableFlags;
    std::vector<FramePtr> frames;
    int lefts = 0;
};

wire::PropertyValue Int(int value) {
    wire::PropertyValue v;
    v.set_i32(value);
    return v;
}

class RoomTest : public ::testing::Test {
 protected:
    // Sets up one custom property with a value and one without, and lists only "mode" for the
    // lobby, so a test can tell which of them the room reports.
    static std::unique_ptr<Room> MakeRoom(bool publishUserIds = false) {
        wire::RoomOptions options;
        options.set_publish_user_id(publishUserIds);
        (*options.mutable_custom_properties())["mode"] = Int(1);
        (*options.mutable_custom_properties())["unset"] = wire::PropertyValue();
        options.add_lobby_properties("mode");
        RoomSettings settings;
        settings.maxPlayers = 4;
        return std::make_unique<Room>("1.2", "room-1", options, settings);
    }

    // The caller shares ownership of the sink, so its raw pointer stays valid for Remove and
    // Relay, and its records stay readable, after the member has left.
    std::shared_ptr<Recorder> Join(Room& room, const std::string& userId,
                                   std::uint32_t requestId = 7, bool created = false) {
        auto sink = std::make_shared<Recorder>();
        room.Add(sink, PlayerInfo{userId, "nick-" + userId, {}}, requestId, created);
        return sink;
    }
};

TEST_F(RoomTest, NumbersMembersInJoinOrderAndNeverReusesANumber) {
    auto room = MakeRoom();
    auto a = Join(*room, "a", 1, true);
    auto b = Join(*room, "b");
    auto c = Join(*room, "c");
    // Remove returns whether the room is now empty. Here a and c remain, so it is false.
    EXPECT_FALSE(room->Remove(b.get(), false, false));
    auto d = Join(*room, "d", 9);

    const auto& joined = d->received.at(0);
    ASSERT_EQ(joined.body_case(), Body::kRoomJoined);
    EXPECT_EQ(joined.request_id(), 9u);
    EXPECT_FALSE(joined.room_joined().created());
    // Three members are present, but the number is 4: b's 2 is not given out again. The list below
    // therefore has a gap, 1, 3, 4, and includes the joiner itself.
    EXPECT_EQ(joined.room_joined().actor_number(), 4);
    std::vector<int> listed;
    for (const auto& p : joined.room_joined().room().players()) listed.push_back(p.actor_number());
    EXPECT_EQ(listed, (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(a->received.at(0).room_joined().created());

    // The room emptied and filled again keeps counting.
    for (auto* m : {a.get(), c.get()}) room->Remove(m, false, false);
    // d is the last of the three still inside, so this removal reports an empty room.
    EXPECT_TRUE(room->Remove(d.get(), false, false));
    EXPECT_TRUE(room->empty());
    auto e = Join(*room, "e");
    EXPECT_EQ(e->received.at(0).room_joined().actor_number(), 5);
}

TEST_F(RoomTest, TellsTheJoinerFirstAndTheOthersAfter) {
    auto room = MakeRoom();
    auto a = Join(*room, "a");
    auto b = Join(*room, "b");
    // a sees its own join and then b's arrival. b gets no PlayerEntered for itself, nor one for a,
    // who is already in the player list of its RoomJoined.
    EXPECT_EQ(a->Kinds(), (std::vector<Body>{Body::kRoomJoined, Body::kPlayerEntered}));
    EXPECT_EQ(b->Kinds(), (std::vector<Body>{Body::kRoomJoined}));
    const auto& entered = a->received[1].player_entered().player();
    EXPECT_EQ(entered.actor_number(), 2);
    EXPECT_EQ(entered.nickname(), "nick-b");

    // The room's definition: unset custom values are left out, lobby keys kept.
    const auto& described = b->received[0].room_joined().room();
    EXPECT_EQ(described.name(), "room-1");
    EXPECT_EQ(described.max_players(), 4u);
    EXPECT_EQ(described.custom_properties().size(), 1u);
    EXPECT_EQ(described.custom_properties().at("mode").i32(), 1);
    ASSERT_EQ(described.lobby_properties_size(), 1);
    EXPECT_EQ(described.lobby_properties(0), "mode");
}

TEST_F(RoomTest, ShowsOtherMembersUserIdsOnlyWhenTheRoomPublishesThem) {
    // Each pass builds a fresh room, so a is again listed first and b second, and a's record holds
    // its own join at index 0 and b's arrival at 1.
    for (bool publish : {false, true}) {
        SCOPED_TRACE(publish);
        auto room = MakeRoom(publish);
        auto a = Join(*room, "a");
        auto b = Join(*room, "b");
        const auto& players = b->received.at(0).room_joined().room().players();
        ASSERT_EQ(players.size(), 2);
        EXPECT_EQ(players[0].user_id(), publish ? "a" : "");
        EXPECT_EQ(players[1].user_id(), "b");  // one's own id always
        EXPECT_EQ(a->received.at(1).player_entered().player().user_id(), publish ? "b" : "");
    }
}

TEST_F(RoomTest, ReportsALeaverToTheOthersAndConfirmsOnlyWhenAsked) {
    auto room = MakeRoom();
    auto a = Join(*room, "a");
    auto b = Join(*room, "b");
    auto c = Join(*room, "c");
    // Clears the reports caused by joining, so that everything recorded from here on comes from
    // the removals.
    for (auto* m : {a.get(), b.get(), c.get()}) m->Forget();

    // With both flags set, the leaver gets its OnLeft call but no frame, while the members who
    // stay get a PlayerLeft marked inactive.
    EXPECT_FALSE(room->Remove(b.get(), true, true));
    EXPECT_EQ(b->lefts, 1);
    EXPECT_TRUE(b->received.empty());
    for (auto* m : {a.get(), c.get()}) {
        ASSERT_EQ(m->Kinds(), (std::vector<Body>{Body::kPlayerLeft}));
        EXPECT_EQ(m->received[0].player_left().actor_number(), 2);
        EXPECT_TRUE(m->received[0].player_left().inactive());
    }

    // A disconnect: no confirmation. A second removal of the same member does nothing.
    EXPECT_FALSE(room->Remove(c.get(), false, false));
    EXPECT_EQ(c->lefts, 0);
    EXPECT_FALSE(room->Remove(c.get(), false, true));
    EXPECT_EQ(c->lefts, 0);
    // One report for b and one for c's first removal; the repeated removal of c added none.
    EXPECT_EQ(a->received.size(), 2u);
    EXPECT_FALSE(a->received[1].player_left().inactive());
    EXPECT_TRUE(room->Remove(a.get(), false, false));
}

TEST_F(RoomTest, RelaysEventsToEveryOtherMemberInOrderWithOneSharedFrame) {
    auto room = MakeRoom();
    auto a = Join(*room, "a");
    auto b = Join(*room, "b");
    auto c = Join(*room, "c");
    for (auto* m : {a.get(), b.get(), c.get()}) m->Forget();
    const auto now = Frame::Clock::now();

    // The sender is left out each time: a's two events go to b and c, and c's one event to a and
    // b. So b, which sends nothing, receives all three, in the order of the calls.
    room->Relay(a.get(), 82, "first", true, now);
    room->Relay(a.get(), 68, "second", false, now);
    room->Relay(c.get(), 78, "", true, now);
    EXPECT_EQ(a->received.size(), 1u);  // only c's event
    EXPECT_EQ(a->received[0].event_received().sender_actor(), 3);
    ASSERT_EQ(b->received.size(), 3u);
    EXPECT_EQ(b->received[0].event_received().code(), 82u);
    EXPECT_EQ(b->received[0].event_received().payload(), "first");
    EXPECT_EQ(b->received[0].event_received().sender_actor(), 1);
    EXPECT_EQ(b->received[1].event_received().payload(), "second");
    EXPECT_EQ(b->reliableFlags, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(b->frames[0], c->frames[0]);  // serialized once for all receivers
    // The time given to Relay travels with the frame unchanged, and the frame is marked as timed.
    EXPECT_TRUE(b->frames[0]->timed);
    EXPECT_EQ(b->frames[0]->born, now);

    // Once a member has left, its late events reach nobody.
    room->Remove(a.get(), false, false);
    // Also clears the PlayerLeft report for a, so an empty record below can only mean that the
    // late event was not relayed.
    for (auto* m : {b.get(), c.get()}) m->Forget();
    room->Relay(a.get(), 82, "late", true, now);
    EXPECT_TRUE(b->received.empty());
    EXPECT_TRUE(c->received.empty());
}

TEST_F(RoomTest, MergesPropertyChangesAndReportsThemToEveryMember) {
    auto room = MakeRoom();
    auto a = Join(*room, "a");
    auto b = Join(*room, "b");
    for (auto* m : {a.get(), b.get()}) m->Forget();

    google::protobuf::Map<std::string, wire::PropertyValue> set;
    set["avatar"] = Int(3);
    set["country"] = Int(44);
    // Without a nickname the report carries none, which a receiver can tell apart from an empty
    // one through has_nickname().
    room->Change(a.get(), std::nullopt, set);
    google::protobuf::Map<std::string, wire::PropertyValue> change;
    change["avatar"] = Int(5);
    change["country"] = wire::PropertyValue();  // removes the key
    room->Change(a.get(), std::string("Ann"), change);

    // Unlike a relayed event, a property change is also reported to the member who made it.
    for (auto* m : {a.get(), b.get()}) {
        ASSERT_EQ(m->received.size(), 2u);
        const auto& first = m->received[0].player_changed();
        EXPECT_EQ(first.actor_number(), 1);
        EXPECT_FALSE(first.has_nickname());
        const auto& second = m->received[1].player_changed();
        EXPECT_EQ(second.nickname(), "Ann");
        EXPECT_EQ(second.properties().size(), 2u);  // only the changed keys
        // A removed key is still listed in the report, with no value set, so receivers learn that
        // it is gone.
        EXPECT_EQ(second.properties().at("country").value_case(),
                  wire::PropertyValue::VALUE_NOT_SET);
    }

    // A later joiner sees the merged state.
    auto c = Join(*room, "c");
    const auto& ann = c->received.at(0).room_joined().room().players(0);
    EXPECT_EQ(ann.nickname(), "Ann");
    // The first change gave avatar 3 and country 44; the second set avatar to 5 and removed
    // country. Only avatar 5 is left.
    ASSERT_EQ(ann.properties().size(), 1u);
    EXPECT_EQ(ann.properties().at("avatar").i32(), 5);

    // Changes from a sink that is not a member go nowhere.
    Recorder stranger;
    // c's arrival was reported to b, so that has to go before checking that the stranger's change
    // reaches nobody.
    b->Forget();
    room->Change(&stranger, std::string("x"), {});
    EXPECT_TRUE(b->received.empty());
}

}  // namespace
}  // namespace quorlan::rooms
