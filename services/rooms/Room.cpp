/*
 * Keeps the member list of one room and turns each change to it into frames for the members'
 * sinks. Joins, departures and player changes are each built as one envelope and passed to
 * Broadcast as a single shared frame; Relay runs its own loop because an event may be unreliable.
 * Operations that name a sink look it up first and do nothing when it is not a member. There is no
 * locking, so calls on one room must not overlap.
 */
#include "services/rooms/Room.h"

#include <algorithm>
#include <utility>

namespace quorlan::rooms {

// A table {a:1, b:2} with the changes {a: unset, c:3} becomes {b:2, c:3}; unsetting a key that is
// absent changes nothing.
void MergeProperties(PropertyTable& table,
                     const google::protobuf::Map<std::string, wire::PropertyValue>& changes) {
    for (const auto& [key, value] : changes) {
        if (value.value_case() == wire::PropertyValue::VALUE_NOT_SET) {
            table.erase(key);
        } else {
            table[key] = value;
        }
    }
}

Room::Room(std::string version, std::string name, const wire::RoomOptions& options,
           const RoomSettings& settings)
    : version_(std::move(version)),
      name_(std::move(name)),
      settings_(settings),
      publishUserId_(options.publish_user_id()) {
    for (const auto& [key, value] : options.custom_properties()) {
        if (value.value_case() != wire::PropertyValue::VALUE_NOT_SET) properties_[key] = value;
    }
    lobbyKeys_.assign(options.lobby_properties().begin(), options.lobby_properties().end());
}

// Checks neither the maximum nor whether the sink is already a member; the caller must hold a
// seat.
int Room::Add(std::shared_ptr<MemberSink> sink, PlayerInfo info, std::uint32_t requestId,
              bool created) {
    // The counter never goes back: if actors 1 and 2 join and 2 leaves, the next joiner is 3.
    Member member{nextActor_++, std::move(sink), std::move(info)};
    wire::ServerEnvelope joined;
    joined.set_request_id(requestId);
    auto* body = joined.mutable_room_joined();
    body->set_created(created);
    body->set_actor_number(member.actor);
    auto* room = body->mutable_room();
    room->set_name(name_);
    room->set_max_players(settings_.maxPlayers);
    room->set_is_open(settings_.isOpen);
    room->set_is_visible(settings_.isVisible);
    for (const auto& [key, value] : properties_) (*room->mutable_custom_properties())[key] = value;
    for (const auto& key : lobbyKeys_) room->add_lobby_properties(key);
    members_.push_back(std::move(member));
    // A reference into the vector, so members_ must not change until Add returns.
    const Member& self = members_.back();
    for (const auto& m : members_) Describe(m, room->add_players(), &m == &self);
    self.sink->Deliver(MakeFrame(joined), true);

    wire::ServerEnvelope entered;
    // One frame serves all the others, so it is described as for a non-receiver and cannot leak an
    // unpublished user id.
    Describe(self, entered.mutable_player_entered()->mutable_player(), false);
    Broadcast(MakeFrame(entered), self.sink.get());
    return self.actor;
}

bool Room::Remove(const MemberSink* sink, bool inactive, bool notify) {
    auto it = Find(sink);
    if (it == members_.end()) return false;
    // Moving the member out keeps its sink alive for OnLeft after the entry is erased.
    auto leaver = std::move(*it);
    members_.erase(it);
    wire::ServerEnvelope left;
    left.mutable_player_left()->set_actor_number(leaver.actor);
    left.mutable_player_left()->set_inactive(inactive);
    Broadcast(MakeFrame(left), nullptr);
    if (notify) leaver.sink->OnLeft();
    return members_.empty();
}

void Room::Relay(const MemberSink* sender, std::uint32_t code, const std::string& payload,
                 bool reliable, Frame::Clock::time_point received) {
    auto it = Find(sender);
    if (it == members_.end()) return;
    // The envelope is built in a per-thread scratch message that keeps its parts between
    // events, so an event costs no allocation beyond its one shared frame.
    static thread_local wire::ServerEnvelope envelope;
    auto* event = envelope.mutable_event_received();
    // The scratch message still holds the previous event's values, so every field must be set on
    // each call.
    event->set_code(code);
    event->set_payload(payload);
    event->set_sender_actor(it->actor);
    auto frame = MakeFrame(envelope, received, true);
    for (const auto& m : members_) {
        if (m.sink.get() != sender) m.sink->Deliver(frame, reliable);
    }
}

void Room::Change(const MemberSink* sink, std::optional<std::string> nickname,
                  google::protobuf::Map<std::string, wire::PropertyValue> changes) {
    auto it = Find(sink);
    if (it == members_.end()) return;
    wire::ServerEnvelope envelope;
    auto* changed = envelope.mutable_player_changed();
    changed->set_actor_number(it->actor);
    if (nickname) {
        it->info.nickname = *nickname;
        changed->set_nickname(*nickname);
    }
    // Must run before `changes` is moved into the report, which also carries the unset values and
    // so tells members of removed keys.
    MergeProperties(it->info.properties, changes);
    *changed->mutable_properties() = std::move(changes);
    Broadcast(MakeFrame(envelope), nullptr);
}

// Matches by address; the iterator is invalid once members_ changes.
std::vector<Room::Member>::iterator Room::Find(const MemberSink* sink) {
    return std::find_if(members_.begin(), members_.end(),
                        [sink](const Member& m) { return m.sink.get() == sink; });
}

void Room::Describe(const Member& m, wire::Player* player, bool isReceiver) const {
    player->set_actor_number(m.actor);
    if (publishUserId_ || isReceiver) player->set_user_id(m.info.userId);
    player->set_nickname(m.info.nickname);
    for (const auto& [key, value] : m.info.properties) (*player->mutable_properties())[key] = value;
}

// A null `except` leaves nobody out.
void Room::Broadcast(const FramePtr& frame, const MemberSink* except) {
    for (const auto& m : members_) {
        if (m.sink.get() != except) m.sink->Deliver(frame, true);
    }
}

}  // namespace quorlan::rooms
