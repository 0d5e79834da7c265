#pragma once

// One room: its members with their actor numbers (1, 2, 3 … in join order, never reused),
// their nicknames and properties, and the fan-out of reports and events to them. A room
// knows its members only as sinks that take frames, so it has no sockets, threads or timers
// of its own: the server runs each room on one executor at a time, and tests drive it with
// recording sinks. Admission (names, seats, the random search) is the lobby's business; a
// room adds whoever the lobby has admitted.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/rooms/Envelope.h"
#include "services/rooms/Frame.h"
#include "services/rooms/Lobby.h"

namespace quorlan::rooms {

using PropertyTable = std::map<std::string, wire::PropertyValue>;

// Merges `changes` into `table`: a value with no field set removes the key.
void MergeProperties(PropertyTable& table,
                     const google::protobuf::Map<std::string, wire::PropertyValue>& changes);

// How a room reaches one member's connection.
class MemberSink {
 public:
    virtual ~MemberSink() = default;
    // Queues a frame for the member. An unreliable one may be dropped when the member lags.
    virtual void Deliver(const FramePtr& frame, bool reliable) = 0;
    // The member asked to leave and the room has removed it; the others have been told.
    virtual void OnLeft() = 0;
};

// Who a member is when it joins.
struct PlayerInfo {
    std::string userId;
    std::string nickname;
    PropertyTable properties;
};

class Room {
 public:
    // Custom properties with no value set are left out; lobby keys are kept as listed.
    Room(std::string version, std::string name, const wire::RoomOptions& options,
         const RoomSettings& settings);
    virtual ~Room() = default;
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    const std::string& name() const { return name_; }
    const std::string& version() const { return version_; }
    std::size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }

    // Adds a member with the next actor number. The joiner gets RoomJoined (answering
    // `requestId`, every member described, user ids only when the room publishes them or
    // it is the joiner's own) before any other report of the room; the others get
    // PlayerEntered. Returns the new actor number.
    int Add(std::shared_ptr<MemberSink> sink, PlayerInfo info, std::uint32_t requestId,
            bool created);

    // Removes a member; the others get PlayerLeft. With `notify`, the leaver's OnLeft
    // follows. Returns true when that was the last member (false when `sink` was none).
    bool Remove(const MemberSink* sink, bool inactive, bool notify);

    // Sends an event from a member to every other member, in the order relayed. Events from
    // a sink that is not a member (any more) go nowhere.
    void Relay(const MemberSink* sender, std::uint32_t code, const std::string& payload,
               bool reliable, Frame::Clock::time_point received);

    // Applies a member's new nickname and property changes and reports them to every
    // member, the changer included.
    void Change(const MemberSink* sink, std::optional<std::string> nickname,
                google::protobuf::Map<std::string, wire::PropertyValue> changes);

    // Drops every member without a word, for shutdown.
    void Clear() { members_.clear(); }

 private:
    struct Member {
        int actor;
        std::shared_ptr<MemberSink> sink;
        PlayerInfo info;
    };

    std::vector<Member>::iterator Find(const MemberSink* sink);
    void Describe(const Member& m, wire::Player* player, bool isReceiver) const;
    void Broadcast(const FramePtr& frame, const MemberSink* except);

    std::string version_;
    std::string name_;
    RoomSettings settings_;
    bool publishUserId_;
    PropertyTable properties_;
    std::vector<std::string> lobbyKeys_;
    std::vector<Member> members_;
    int nextActor_ = 1;
};

}  // namespace quorlan::rooms
