#include "services/rooms/Session.h"

#include <spdlog/spdlog.h>
#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "services/rooms/Envelope.h"
#include "services/rooms/Lobby.h"
#include "services/rooms/Ticket.h"
#include "services/rooms/TokenBucket.h"

namespace quorlan::rooms {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;
// The executor of one event loop: one thread runs it, so what runs on it needs no lock.
using Loop = net::io_context::executor_type;

namespace {

websocket::close_code CloseCodeFor(wire::CloseCause cause) {
    switch (cause) {
        case wire::PROTOCOL_ERROR:
            return websocket::close_code::bad_payload;
        case wire::SERVER_SHUTDOWN:
            return websocket::close_code::going_away;
        case wire::SERVER_FULL:
            return websocket::close_code::try_again_later;
        default:
            return websocket::close_code::policy_error;
    }
}

// A room operation as the client asked for it, read once for the local lobby and the shared
// directory alike.
struct RoomRequest {
    enum class Kind { Create, Join, JoinOrCreate, Random };
    Kind kind = Kind::Join;
    std::string name;
    wire::RoomOptions options;  // Create, JoinOrCreate
    RoomSettings settings;      // read from the options
    PropertyTable expected;     // Random
    std::uint32_t maxPlayers = 0;
};

RoomRequest ReadRoomRequest(const wire::ClientEnvelope& envelope, std::uint32_t defaultMax) {
    using E = wire::ClientEnvelope;
    RoomRequest r;
    switch (envelope.body_case()) {
        case E::kCreateRoom:
            r.kind = RoomRequest::Kind::Create;
            r.name = envelope.create_room().name();
            r.options = envelope.create_room().options();
            break;
        case E::kJoinOrCreateRoom:
            r.kind = RoomRequest::Kind::JoinOrCreate;
            r.name = envelope.join_or_create_room().name();
            r.options = envelope.join_or_create_room().options();
            break;
        case E::kJoinRoom:
            r.name = envelope.join_room().name();
            break;
        default:
            r.kind = RoomRequest::Kind::Random;
            for (const auto& [key, value] : envelope.join_random_room().expected_properties()) {
                r.expected[key] = value;
            }
            r.maxPlayers = envelope.join_random_room().max_players();
            break;
    }
    r.settings = SettingsFromOptions(r.options, defaultMax);
    return r;
}

// Runs a request on the lobby or the directory, whose four calls take the same arguments;
// the creations also get `make`, when given (the lobby's room factory).
template <typename Admitter, typename... Make>
auto RunRoomRequest(Admitter& admitter, const RoomRequest& r, const std::string& version,
                    const std::string& user, const Make&... make) {
    switch (r.kind) {
        case RoomRequest::Kind::Create:
            return admitter.Create(version, r.name, r.settings, user, make...);
        case RoomRequest::Kind::JoinOrCreate:
            return admitter.JoinOrCreate(version, r.name, r.settings, user, make...);
        case RoomRequest::Kind::Join:
            return admitter.Join(version, r.name, user);
        default:
            return admitter.JoinRandom(version, r.expected, r.maxPlayers, user);
    }
}

}  // namespace

class SessionBase;

// A room on the event loop of the session that created it, with the timer that removes it
// from the lobby once it has stayed empty for the empty-room time.
class LiveRoom : public Room, public std::enable_shared_from_this<LiveRoom> {
 public:
    LiveRoom(Shared& shared, Loop loop, std::string version, std::string name,
             const wire::RoomOptions& options, const RoomSettings& settings)
        : Room(std::move(version), std::move(name), options, settings),
          loop_(loop),
          shared_(shared),
          emptyTimer_(loop_) {}

    const Loop& loop() const { return loop_; }

    void Join(std::shared_ptr<MemberSink> member, PlayerInfo info, std::uint32_t requestId,
              bool created) {
        emptyTimer_.cancel();
        Add(std::move(member), std::move(info), requestId, created);
        shared_.metrics.joins.fetch_add(1, std::memory_order_relaxed);
    }

    // The member's seat goes back to the lobby here, as the member goes, and not before: a
    // seat given back earlier could be taken by a join that reaches the loop first, and
    // the room would hold one member more than its maximum.
    void Leave(const MemberSink* member, const std::string& userId, bool inactive,
               bool notifySelf) {
        shared_.lobby.Release(version(), name(), userId, this);
        if (Remove(member, inactive, notifySelf)) ScheduleRemoval();
    }

    // A seat was given up before its player entered: a room left empty by it goes as an
    // emptied one does.
    void RemoveIfUnused() {
        if (empty()) ScheduleRemoval();
    }

    // Shutdown only, with the worker threads stopped.
    void Detach() {
        Clear();
        emptyTimer_.cancel();
    }

 private:
    void ScheduleRemoval() {
        emptyTimer_.expires_after(shared_.config.emptyRoomTtl);
        emptyTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || !self->empty()) return;
            if (self->shared_.lobby.RemoveIfEmpty(self->version(), self->name(), self.get())) {
                if (auto* directory = self->shared_.directory.get()) {
                    directory->Post([version = self->version(), name = self->name()](
                                        RedisDirectory& d) { d.Remove(version, name); });
                }
                self->shared_.metrics.rooms.fetch_sub(1, std::memory_order_relaxed);
                spdlog::info("event=room_removed room=\"{}\"", self->name());
            }
        });
    }

    Loop loop_;
    Shared& shared_;
    net::steady_timer emptyTimer_;
};

// ---------------------------------------------------------------------------------------------
// The connection of one client. Its state lives on its event loop and is touched only
// there; Deliver(), Close() and OnLeft() may be called from any loop.

class SessionBase : public Session, public std::enable_shared_from_this<SessionBase> {
 public:
    SessionBase(Shared& shared, Loop loop, std::string peer, std::string address, SocketToken token)
        : shared_(shared),
          loop_(loop),
          peer_(std::move(peer)),
          address_(std::move(address)),
          token_(std::move(token)),
          events_(shared.config.limits.eventsPerSecond, shared.config.limits.eventsBurst,
                  Clock::now()),
          operations_(shared.config.limits.operationsPerSecond,
                      shared.config.limits.operationsBurst, Clock::now()) {}

    const Loop& loop() const { return loop_; }
    std::uint64_t id() const { return id_; }

    // Queues a frame; an unreliable one is dropped when the queue is half full, and a
    // reliable one that does not fit disconnects this (too slow) client. From another loop
    // the frame is handed over to this session's loop first.
    void Deliver(const FramePtr& frame, bool reliable) override {
        if (loop_.running_in_this_thread()) return DeliverHere(*frame, reliable);
        net::post(loop_, [self = shared_from_this(), frame, reliable] {
            self->DeliverHere(*frame, reliable);
        });
    }

    void SendEnvelope(const wire::ServerEnvelope& envelope) { Deliver(MakeFrame(envelope), true); }

    // Thread-safe. Ends the connection with a Closing envelope and a close frame.
    void Close(wire::CloseCause cause, std::string reason) override {
        net::post(loop_, [self = shared_from_this(), cause, reason = std::move(reason)] {
            self->BeginClose(cause, reason);
        });
    }

    // Room loop -> session loop: the room has dropped this member after LeaveRoom.
    void OnLeft() override {
        net::post(loop_, [self = shared_from_this()] { self->OnLeftRoom(); });
    }
    void OnLeftRoom() {
        if (state_ != State::Leaving) return;
        state_ = State::Ready;
        room_.reset();
        wire::ServerEnvelope envelope;
        envelope.mutable_left_room();
        SendEnvelope(envelope);
    }

    void Sweep(Clock::time_point now) override {
        const auto silent =
            now.time_since_epoch() - Clock::duration(heard_.load(std::memory_order_relaxed));
        if (silent < shared_.config.idleTimeout / 2) return;
        net::post(loop_, [self = shared_from_this()] { self->CheckIdle(); });
    }

    void Detach() override {
        room_.reset();
        gathered_.clear();
        acceptFrames_ = false;
    }

 protected:
    // Admitting: a room operation waits for the shared directory's answer.
    enum class State { AwaitingLogin, Ready, Admitting, InRoom, Leaving, Closed };

    // Writes `batch` (envelopes gathered as a ServerBatch) as one WebSocket message.
    virtual void WriteBatch(const std::string& batch) = 0;
    virtual void SendPing() = 0;
    virtual void CloseSocket(websocket::close_code code, std::string reason) = 0;
    virtual void Abort() = 0;

    // The WebSocket handshake is done.
    void OnOpen() {
        {
            std::lock_guard lock(shared_.sessionsMutex);
            id_ = shared_.nextSessionId++;
            shared_.sessions[id_] = weak_from_this();
        }
        shared_.metrics.connectionsTotal.fetch_add(1, std::memory_order_relaxed);
        spdlog::info("event=connect conn={} peer={}", id_, peer_);
        // One timer serves the login deadline and then the close deadline; it exists only
        // while one of them runs, so a logged-in idle connection carries none.
        timer_ = std::make_unique<net::steady_timer>(loop_);
        timer_->expires_after(shared_.config.loginTimeout);
        timer_->async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec && self->state_ == State::AwaitingLogin) {
                self->BeginClose(wire::LOGIN_TIMEOUT, "no login in time");
            }
        });
        if (shared_.draining.load()) BeginClose(wire::SERVER_SHUTDOWN, "server is shutting down");
    }

    // One complete message from the client.
    void OnFrame(std::string_view bytes, bool binary, Clock::time_point received) {
        if (state_ == State::Closed || closing_) return;
        if (!binary) return ProtocolError("text frames are not part of the protocol");
        auto decoded = DecodeClientEnvelope(bytes, shared_.config.limits);
        if (auto* error = std::get_if<DecodeError>(&decoded)) return ProtocolError(error->reason);
        Handle(std::get<wire::ClientEnvelope>(decoded), received);
    }

    // The batch in `inflight_` has been written (or the write failed).
    void OnWriteDone(beast::error_code ec) {
        queuedBytes_ = queuedBytes_ >= inflight_.size() ? queuedBytes_ - inflight_.size() : 0;
        writing_ = false;
        if (ec) {
            Abort();
            return;
        }
        if (gathered_.empty()) {
            // Nothing more to send: an idle connection keeps no write buffer.
            std::string().swap(inflight_);
            std::vector<Clock::time_point>().swap(born_);
        } else {
            inflight_.clear();
        }
        KickWriter();
    }

    // The connection is gone (read failed or closed). Runs once, on its loop.
    void Teardown() {
        if (state_ == State::Closed) return;
        const bool wasOpen = id_ != 0;
        if (state_ == State::InRoom) LeaveCurrentRoom(false, false);
        state_ = State::Closed;
        if (timer_) timer_->cancel();
        acceptFrames_ = false;
        std::string().swap(gathered_);
        std::vector<Clock::time_point>().swap(born_);
        queuedBytes_ = 0;
        LeavePending();
        if (loggedIn_) {
            std::lock_guard lock(shared_.sessionsMutex);
            --shared_.loggedIn;
            auto it = shared_.users.find(userId_);
            if (it != shared_.users.end() && it->second.lock().get() == this) {
                shared_.users.erase(it);
            }
        }
        if (wasOpen) {
            {
                std::lock_guard lock(shared_.sessionsMutex);
                shared_.sessions.erase(id_);
            }
            shared_.metrics.connections.fetch_sub(1, std::memory_order_relaxed);
            spdlog::info("event=disconnect conn={} user={}", id_, userId_);
        }
    }

    // Something came from the client: a message, a piece of one, or a control frame.
    void Heard() {
        heard_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        pinged_ = false;
    }

    // Gives back the pending-login slot this connection took when it was admitted.
    void LeavePending() {
        if (!pending_) return;
        pending_ = false;
        shared_.ReleasePending(address_);
    }

    Shared& shared_;
    std::string inflight_;  // the batch being written

 private:
    void CheckIdle() {
        if (state_ == State::Closed || closing_) return;
        const auto silent = Clock::now().time_since_epoch() -
                            Clock::duration(heard_.load(std::memory_order_relaxed));
        if (silent >= shared_.config.idleTimeout) {
            spdlog::info("event=idle_timeout conn={} user={}", id_, userId_);
            return Abort();
        }
        if (!pinged_) {
            pinged_ = true;
            SendPing();
        }
    }

    // Appends a frame to the batch being gathered: a ServerBatch on the wire is each envelope
    // as field 1 (tag 0x0a, varint length, bytes), so gathering is only copying.
    void DeliverHere(const Frame& frame, bool reliable) {
        if (!acceptFrames_) return;
        const std::size_t limit = shared_.config.limits.sendQueueBytes;
        const std::size_t size = frame.bytes.size() + 6;
        if (!reliable && queuedBytes_ + size > limit / 2) {
            shared_.metrics.eventsDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (queuedBytes_ + size > limit) {
            // Ends on a later pass: the room that delivers this may be running right now.
            Close(wire::SEND_QUEUE_FULL, "the client does not read its messages fast enough");
            return;
        }
        const std::size_t before = gathered_.size();
        std::array<char, 6> prefix{};
        std::size_t n = 0;
        prefix[n++] = 0x0a;
        for (std::size_t length = frame.bytes.size();; length >>= 7) {
            if (length < 0x80) {
                prefix[n++] = static_cast<char>(length);
                break;
            }
            prefix[n++] = static_cast<char>((length & 0x7f) | 0x80);
        }
        gathered_.append(prefix.data(), n);
        gathered_.append(frame.bytes);
        queuedBytes_ += gathered_.size() - before;
        if (frame.timed) {
            born_.push_back(frame.born);
            shared_.metrics.eventsOut.fetch_add(1, std::memory_order_relaxed);
        }
        if (!writing_ && !flushPosted_) {
            // The write starts once the handlers already waiting on this loop have run:
            // whatever they deliver to this connection joins the same batch.
            flushPosted_ = true;
            net::post(loop_, [self = shared_from_this()] {
                self->flushPosted_ = false;
                self->KickWriter();
            });
        }
    }

    // Starts the next write: everything gathered goes out as one WebSocket message, so a
    // busy connection costs one system call per batch, not per frame.
    void KickWriter() {
        if (writing_ || state_ == State::Closed) return;
        if (gathered_.empty()) {
            if (!closeAfterDrain_ || closeSent_) return;
            closeSent_ = true;
            acceptFrames_ = false;
            CloseSocket(closeCode_, closeReason_);
            return;
        }
        writing_ = true;
        inflight_.swap(gathered_);
        // The bytes go to the socket now: the relay latency of their events ends here.
        const auto now = Clock::now();
        for (const auto born : born_) shared_.metrics.relayLatency.Record(now - born);
        born_.clear();
        shared_.metrics.writes.fetch_add(1, std::memory_order_relaxed);
        WriteBatch(inflight_);
    }

    // Ends the connection: Closing{cause} is queued last, then the close frame (its code
    // follows the cause unless `code` says otherwise).
    void BeginClose(wire::CloseCause cause, const std::string& reason,
                    std::optional<websocket::close_code> code = std::nullopt) {
        if (closing_ || state_ == State::Closed) return;
        closing_ = true;
        if (cause == wire::SEND_QUEUE_FULL) {
            shared_.metrics.slowDisconnects.fetch_add(1, std::memory_order_relaxed);
        }
        spdlog::info("event=close conn={} user={} cause={} reason=\"{}\"", id_, userId_,
                     wire::CloseCause_Name(cause), reason);
        if (state_ == State::InRoom) LeaveCurrentRoom(false, false);
        wire::ServerEnvelope envelope;
        envelope.mutable_closing()->set_cause(cause);
        envelope.mutable_closing()->set_reason(reason);
        if (cause == wire::SEND_QUEUE_FULL) {
            // What is queued would never get through in time; only the batch being written
            // stays.
            gathered_.clear();
            born_.clear();
            queuedBytes_ = writing_ ? inflight_.size() : 0;
        }
        DeliverHere(*MakeFrame(envelope), true);
        acceptFrames_ = false;
        closeAfterDrain_ = true;
        closeCode_ = code.value_or(CloseCodeFor(cause));
        closeReason_ = reason.substr(0, 120);
        KickWriter();
        // A client that does not take the close in time loses the socket.
        if (!timer_) timer_ = std::make_unique<net::steady_timer>(loop_);
        timer_->expires_after(shared_.config.closeTimeout);  // ends a pending login wait
        timer_->async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->Abort();
        });
    }

    void ProtocolError(const std::string& reason) {
        shared_.metrics.protocolErrors.fetch_add(1, std::memory_order_relaxed);
        BeginClose(wire::PROTOCOL_ERROR, reason);
    }

 protected:
    bool closing() const { return closing_ || state_ == State::Closed; }

    // A message from the client has grown past the frame limit before it ended.
    void FrameTooBig() {
        shared_.metrics.protocolErrors.fetch_add(1, std::memory_order_relaxed);
        shared_.metrics.framesTooBig.fetch_add(1, std::memory_order_relaxed);
        BeginClose(wire::PROTOCOL_ERROR, "frame too big", websocket::close_code::too_big);
    }

 private:
    void Fail(std::uint32_t requestId, wire::ErrorCode code, const std::string& message) {
        wire::ServerEnvelope envelope;
        envelope.set_request_id(requestId);
        envelope.mutable_operation_failed()->set_code(code);
        envelope.mutable_operation_failed()->set_message(message);
        SendEnvelope(envelope);
    }

    void Handle(const wire::ClientEnvelope& envelope, Clock::time_point received) {
        using E = wire::ClientEnvelope;
        if (state_ == State::AwaitingLogin) {
            if (envelope.body_case() != E::kLogin) {
                return ProtocolError("the first message must be a login");
            }
            return HandleLogin(envelope.login());
        }
        if (envelope.body_case() == E::kLogin) return ProtocolError("already logged in");
        if (envelope.body_case() == E::kRaiseEvent) {
            if (!events_.TryTake(received)) {
                shared_.metrics.rateLimited.fetch_add(1, std::memory_order_relaxed);
                return BeginClose(wire::RATE_LIMITED, "event rate limit exceeded");
            }
            return HandleEvent(envelope.raise_event(), received);
        }
        if (!operations_.TryTake(received)) {
            shared_.metrics.rateLimited.fetch_add(1, std::memory_order_relaxed);
            return BeginClose(wire::RATE_LIMITED, "operation rate limit exceeded");
        }
        const std::uint32_t requestId = envelope.request_id();
        switch (envelope.body_case()) {
            case E::kSetNickname:
                return HandleNickname(envelope.set_nickname().nickname());
            case E::kSetPlayerProperties:
                return HandleProperties(envelope.set_player_properties());
            case E::kCreateRoom:
            case E::kJoinRoom:
            case E::kJoinOrCreateRoom:
            case E::kJoinRandomRoom:
                return HandleRoomOperation(envelope, requestId);
            case E::kLeaveRoom:
                if (state_ == State::InRoom)
                    LeaveCurrentRoom(envelope.leave_room().become_inactive(), true);
                return;
            case E::kPing: {
                wire::ServerEnvelope pong;
                pong.mutable_pong()->set_nonce(envelope.ping().nonce());
                return SendEnvelope(pong);
            }
            default:
                return ProtocolError("unexpected message");
        }
    }

    void HandleLogin(const wire::Login& login) {
        const auto& params = login.auth_parameters();
        auto userParam = params.find("UserId");
        auto ticket = params.find("Ticket");
        std::string refusal;
        if (login.auth_type() != "custom") {
            refusal = "authentication type must be \"custom\"";
        } else if (userParam == params.end() || userParam->second != login.user_id()) {
            refusal = "the UserId parameter must equal the user id";
        } else if (ticket == params.end()) {
            refusal = "the Ticket parameter is missing";
        } else {
            const auto& config = shared_.config;
            const auto now =
                config.wallClock ? config.wallClock() : std::chrono::system_clock::now();
            const auto verdict =
                CheckTicket(config.ticketSecret, login.user_id(), ticket->second,
                            std::chrono::floor<std::chrono::seconds>(now),
                            TicketPolicy{config.ticketMaxAge, config.ticketMaxSkew});
            if (verdict != TicketVerdict::kValid) refusal = DescribeTicketVerdict(verdict);
        }
        wire::ServerEnvelope reply;
        auto* result = reply.mutable_login_result();
        if (!refusal.empty()) {
            shared_.metrics.loginsRefused.fetch_add(1, std::memory_order_relaxed);
            spdlog::warn("event=login_refused conn={} user={} reason=\"{}\"", id_, login.user_id(),
                         refusal);
            result->set_ok(false);
            result->set_message("Authentication failed: " + refusal);
            SendEnvelope(reply);
            return BeginClose(wire::AUTHENTICATION_FAILED, refusal);
        }
        std::shared_ptr<Session> earlier;
        bool full = false;
        {
            std::lock_guard lock(shared_.sessionsMutex);
            if (shared_.loggedIn >= shared_.config.limits.maxConnections) {
                full = true;
            } else {
                ++shared_.loggedIn;
                loggedIn_ = true;
                auto& slot = shared_.users[login.user_id()];
                earlier = slot.lock();
                slot = weak_from_this();
            }
        }
        if (full) {
            shared_.metrics.connectionsRefused.fetch_add(1, std::memory_order_relaxed);
            shared_.LogRefusal(peer_, "connection limit reached");
            result->set_ok(false);
            result->set_message("The server is full");
            SendEnvelope(reply);
            return BeginClose(wire::SERVER_FULL, "connection limit reached");
        }
        LeavePending();
        if (earlier) {
            // One user plays on one connection: the newest login wins, and the earlier
            // connection is told why it ends.
            shared_.metrics.duplicateLogins.fetch_add(1, std::memory_order_relaxed);
            earlier->Close(wire::DUPLICATE_LOGIN, "logged in again on another connection");
        }
        timer_.reset();  // cancels the login deadline
        userId_ = login.user_id();
        gameVersion_ = login.game_version();
        region_ = login.region().empty() ? shared_.config.region : login.region();
        state_ = State::Ready;
        shared_.metrics.loginsOk.fetch_add(1, std::memory_order_relaxed);
        spdlog::info("event=login conn={} user={} version={} region={}", id_, userId_, gameVersion_,
                     region_);
        result->set_ok(true);
        result->set_region(region_);
        SendEnvelope(reply);
    }

    void HandleNickname(const std::string& nickname);
    void HandleProperties(const wire::SetPlayerProperties& message);
    void HandleRoomOperation(const wire::ClientEnvelope& envelope, std::uint32_t requestId);
    void AskDirectory(const RoomRequest& request, std::uint32_t requestId);
    Admission AdmitHere(RedisDirectory& directory, const RoomRequest& request,
                        const Placement& placement);
    void OnPlaced(std::uint32_t requestId, const Placement& placement, const Admission& admission);
    // The seat this user had in `roomName` goes back in the directory.
    void ReleaseSeatInDirectory(const std::string& roomName);
    // The lobby's factory: a new room on this session's loop, counted and logged once.
    std::shared_ptr<LiveRoom> NewRoom(const std::string& name, const wire::RoomOptions& options,
                                      const RoomSettings& settings);
    void EnterRoom(const Admission& admission, std::uint32_t requestId);
    void HandleEvent(const wire::RaiseEvent& event, Clock::time_point received);
    void LeaveCurrentRoom(bool inactive, bool notifySelf);

    Loop loop_;
    std::string peer_;
    std::string address_;  // the peer's address without its port
    SocketToken token_;
    bool pending_ = true;                       // holds a pending-login slot
    bool loggedIn_ = false;                     // counted among the logged-in connections
    std::unique_ptr<net::steady_timer> timer_;  // login, then close deadline; null between
    TokenBucket events_;
    TokenBucket operations_;

    std::uint64_t id_ = 0;
    State state_ = State::AwaitingLogin;
    bool closing_ = false;
    std::string userId_;
    std::string gameVersion_;
    std::string region_;
    std::string nickname_;
    PropertyTable properties_;
    std::shared_ptr<LiveRoom> room_;
    std::string roomName_;

    // When the client was last heard from (steady clock ticks), read by the idle sweep.
    std::atomic<Clock::rep> heard_{Clock::now().time_since_epoch().count()};
    bool pinged_ = false;                  // pinged since last heard from
    std::string gathered_;                 // not yet written
    std::vector<Clock::time_point> born_;  // read times of the events in gathered_
    std::size_t queuedBytes_ = 0;          // gathered and in flight
    bool writing_ = false;
    bool flushPosted_ = false;
    bool acceptFrames_ = true;
    bool closeAfterDrain_ = false;
    bool closeSent_ = false;
    websocket::close_code closeCode_ = websocket::close_code::normal;
    std::string closeReason_;
};

// Session operations that need the room's definition.

void SessionBase::HandleNickname(const std::string& nickname) {
    nickname_ = nickname;
    if (state_ == State::InRoom) {
        net::dispatch(room_->loop(), [room = room_, self = shared_from_this(), nickname] {
            room->Change(self.get(), nickname, {});
        });
    }
}

void SessionBase::HandleProperties(const wire::SetPlayerProperties& message) {
    PropertyTable merged = properties_;
    MergeProperties(merged, message.properties());
    if (merged.size() > kMaxProperties) {
        return ProtocolError("player properties have more than " + std::to_string(kMaxProperties) +
                             " keys");
    }
    properties_ = std::move(merged);
    if (state_ == State::InRoom) {
        net::dispatch(room_->loop(),
                      [room = room_, self = shared_from_this(), changes = message.properties()] {
                          room->Change(self.get(), std::nullopt, changes);
                      });
    }
}

void SessionBase::HandleRoomOperation(const wire::ClientEnvelope& envelope,
                                      std::uint32_t requestId) {
    if (state_ == State::InRoom) {
        return Fail(requestId, wire::ALREADY_IN_ROOM, "Leave the current room first.");
    }
    if (state_ == State::Leaving) {
        return Fail(requestId, wire::OPERATION_IN_PROGRESS,
                    "Still leaving the last room; try again when it is left.");
    }
    if (state_ == State::Admitting) {
        return Fail(requestId, wire::OPERATION_IN_PROGRESS,
                    "A room operation is already under way.");
    }
    const RoomRequest request = ReadRoomRequest(envelope, shared_.config.limits.maxPlayers);
    if (shared_.directory) return AskDirectory(request, requestId);
    const Admission admission = RunRoomRequest(shared_.lobby, request, gameVersion_, userId_, [&] {
        return NewRoom(request.name, request.options, request.settings);
    });
    if (!admission.ok()) return Fail(requestId, admission.error, admission.message);
    EnterRoom(admission, requestId);
}

std::shared_ptr<LiveRoom> SessionBase::NewRoom(const std::string& name,
                                               const wire::RoomOptions& options,
                                               const RoomSettings& settings) {
    shared_.metrics.rooms.fetch_add(1, std::memory_order_relaxed);
    spdlog::info("event=room_created room=\"{}\" user={}", name, userId_);
    return std::make_shared<LiveRoom>(shared_, loop_, gameVersion_, name, options, settings);
}

void SessionBase::EnterRoom(const Admission& admission, std::uint32_t requestId) {
    room_ = std::static_pointer_cast<LiveRoom>(admission.room);
    roomName_ = admission.roomName;
    state_ = State::InRoom;
    net::dispatch(room_->loop(), [room = room_, self = shared_from_this(),
                                  info = PlayerInfo{userId_, nickname_, properties_}, requestId,
                                  created = admission.created]() mutable {
        room->Join(std::move(self), std::move(info), requestId, created);
    });
}

// With several nodes the directory decides, on its own thread. A room of this node is then
// taken in the local lobby on that same thread, so the local seats follow the directory's
// order: a join the directory admitted after a creation finds the room it created. The
// answer comes back to this session's loop.
void SessionBase::AskDirectory(const RoomRequest& request, std::uint32_t requestId) {
    state_ = State::Admitting;
    auto then = [self = shared_from_this(), request, requestId](RedisDirectory& directory,
                                                                Placement placement) {
        Admission admission;
        if (placement.kind == Placement::Kind::Here) {
            admission = self->AdmitHere(directory, request, placement);
        }
        net::post(self->loop_, [self, requestId, placement = std::move(placement),
                                admission = std::move(admission)] {
            self->OnPlaced(requestId, placement, admission);
        });
    };
    AdmissionCall calls;  // its static builders stand in for the directory's four calls
    if (!shared_.directory->Admit(RunRoomRequest(calls, request, gameVersion_, userId_),
                                  std::move(then))) {
        state_ = State::Ready;
        shared_.metrics.directoryFailures.fetch_add(1, std::memory_order_relaxed);
        Fail(requestId, wire::DIRECTORY_UNAVAILABLE,
             "The room directory is busy; try again shortly.");
    }
}

// On the directory thread: the seat the directory gave this node, taken in the local lobby.
// A refusal here gives the directory's seat back at once.
Admission SessionBase::AdmitHere(RedisDirectory& directory, const RoomRequest& request,
                                 const Placement& placement) {
    Lobby& lobby = shared_.lobby;
    Admission admission;
    if (placement.created) {
        const wire::RoomOptions& options = request.options;
        admission =
            lobby.Create(gameVersion_, placement.roomName, placement.settings, userId_,
                         [&] { return NewRoom(placement.roomName, options, placement.settings); });
    }
    // A room of this node the directory admitted to, or one still here that the directory had
    // forgotten (its entry expired while the directory was out of reach).
    if (!placement.created || admission.error == wire::ROOM_EXISTS) {
        admission = lobby.Join(gameVersion_, placement.roomName, userId_);
    }
    if (!admission.ok()) {
        if (placement.created || admission.error == wire::ROOM_NOT_FOUND) {
            directory.Remove(gameVersion_, placement.roomName);
        } else {
            directory.Release(gameVersion_, placement.roomName, userId_);
        }
    }
    return admission;
}

void SessionBase::OnPlaced(std::uint32_t requestId, const Placement& placement,
                           const Admission& admission) {
    using Kind = Placement::Kind;
    const bool waiting = state_ == State::Admitting && !closing_;
    if (state_ == State::Admitting) state_ = State::Ready;
    if (!waiting) {
        // The connection ended meanwhile: the seat it was given goes back, and a room it
        // made without ever entering goes too once it has stayed empty.
        if (placement.kind == Kind::Here && admission.ok()) {
            auto room = std::static_pointer_cast<LiveRoom>(admission.room);
            shared_.lobby.Release(gameVersion_, admission.roomName, userId_, room.get());
            ReleaseSeatInDirectory(admission.roomName);
            net::post(room->loop(), [room] { room->RemoveIfUnused(); });
        } else if (placement.kind == Kind::Elsewhere) {
            // Nobody will follow the redirect: the seat held at the owner is free again now.
            shared_.directory->Post([version = gameVersion_, user = userId_](RedisDirectory& d) {
                d.GiveUpHold(version, user);
            });
        }
        return;
    }
    if (placement.kind == Kind::Refused) {
        if (placement.error == wire::DIRECTORY_UNAVAILABLE) {
            shared_.metrics.directoryFailures.fetch_add(1, std::memory_order_relaxed);
            spdlog::warn("event=directory_failed conn={} reason=\"{}\"", id_, placement.message);
        }
        return Fail(requestId, placement.error, placement.message);
    }
    if (placement.kind == Kind::Elsewhere) {
        shared_.metrics.redirects.fetch_add(1, std::memory_order_relaxed);
        spdlog::info("event=redirect conn={} user={} room=\"{}\" node={}:{}", id_, userId_,
                     placement.roomName, placement.address, placement.port);
        wire::ServerEnvelope reply;
        reply.set_request_id(requestId);
        auto* redirect = reply.mutable_redirect();
        redirect->set_address(placement.address);
        redirect->set_port(placement.port);
        redirect->set_room_name(placement.roomName);
        return SendEnvelope(reply);
    }
    if (!admission.ok()) return Fail(requestId, admission.error, admission.message);
    EnterRoom(admission, requestId);
}

void SessionBase::ReleaseSeatInDirectory(const std::string& roomName) {
    shared_.directory->Post(
        [version = gameVersion_, roomName, user = userId_](RedisDirectory& directory) {
            directory.Release(version, roomName, user);
        });
}

void SessionBase::HandleEvent(const wire::RaiseEvent& event, Clock::time_point received) {
    if (state_ != State::InRoom) return;  // not in a room (or leaving): nobody to tell
    shared_.metrics.eventsIn.fetch_add(1, std::memory_order_relaxed);
    net::dispatch(room_->loop(),
                  [room = room_, self = shared_from_this(), code = event.code(),
                   payload = event.payload(), reliable = event.reliable(), received]() mutable {
                      room->Relay(self.get(), code, payload, reliable, received);
                  });
}

void SessionBase::LeaveCurrentRoom(bool inactive, bool notifySelf) {
    auto room = std::move(room_);
    if (shared_.directory) ReleaseSeatInDirectory(room->name());
    state_ = notifySelf ? State::Leaving : State::Ready;
    if (notifySelf) room_ = room;  // kept until the room confirms, so OnLeftRoom can check
    net::dispatch(room->loop(),
                  [room, self = shared_from_this(), userId = userId_, inactive, notifySelf] {
                      room->Leave(self.get(), userId, inactive, notifySelf);
                  });
}

// ---------------------------------------------------------------------------------------------
// The WebSocket side of a session, for a plain or a TLS stream.

template <class Stream>
class WebSocketSession final : public SessionBase {
 public:
    WebSocketSession(Shared& shared, Stream&& stream, std::string peer, std::string address,
                     SocketToken token)
        : SessionBase(shared, LoopOf(stream), std::move(peer), std::move(address),
                      std::move(token)),
          ws_(std::move(stream)) {}

    void Start(http::request<http::empty_body> request) {
        // Beast times the handshake and the close; idle connections are the sweep's.
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = std::chrono::seconds(10);
        timeout.idle_timeout = websocket::stream_base::none();
        timeout.keep_alive_pings = false;
        ws_.set_option(timeout);
        ws_.control_callback([this](websocket::frame_type, beast::string_view) { Heard(); });
        // The read loop enforces the frame limit itself (see DoRead).
        ws_.read_message_max(0);
        ws_.binary(true);
        ws_.async_accept(request, [self = Self()](beast::error_code ec) {
            if (ec) {
                self->shared_.metrics.connections.fetch_sub(1, std::memory_order_relaxed);
                self->LeavePending();
                return;
            }
            self->OnOpen();
            self->AwaitMessage();
        });
    }

 private:
    std::shared_ptr<WebSocketSession> Self() {
        return std::static_pointer_cast<WebSocketSession>(shared_from_this());
    }

    // Reads a message piece by piece, at most one byte past the frame limit, so that a
    // message over the limit is caught here, where its size is known, and answered like any
    // other bad frame. (Left to the WebSocket layer, the refusal would end the connection
    // with whatever error its close met, which over TLS is seldom the size.)
    // Waits for the next message with a one-byte buffer: a read into the message buffer
    // reserves a frame's worth of bytes (1.5 KB) before it waits, which an idle connection
    // would hold all the while. The frame header goes into the stream's own buffer.
    void AwaitMessage() {
        ws_.async_read_some(
            net::buffer(first_), [self = Self()](beast::error_code ec, std::size_t n) {
                if (ec) {
                    self->Teardown();
                    return;
                }
                self->Heard();
                if (n > 0) {
                    const auto into = self->buffer_.prepare(n);
                    std::memcpy(into.data(), self->first_.data(), n);
                    self->buffer_.commit(n);
                }
                // An empty message is complete with its header.
                if (self->ws_.is_message_done()) {
                    return self->closing() ? self->AwaitMessage() : self->OnMessage();
                }
                self->DoRead();
            });
    }

    // Reads into space prepared here, up to one byte past the limit. (Beast's own sizing of a
    // read into a dynamic buffer asserts, and in a release build asks for zero bytes, in one
    // state that a client's frames can reach: a last frame whose payload has all been read.)
    void DoRead() {
        const std::size_t limit = shared_.config.limits.maxFrameBytes;
        ws_.async_read_some(buffer_.prepare(limit + 1 - buffer_.size()),
                            [self = Self(), limit](beast::error_code ec, std::size_t n) {
                                if (ec) {
                                    self->Teardown();
                                    return;
                                }
                                self->buffer_.commit(n);
                                if (self->closing()) {
                                    // Nothing more is acted on; what still comes is only read until
                                    // the client answers the close (or the close deadline drops
                                    // it).
                                    self->buffer_.consume(self->buffer_.size());
                                    if (self->ws_.is_message_done()) return self->AwaitMessage();
                                    return self->DoRead();
                                }
                                if (self->buffer_.size() > limit) {
                                    self->buffer_.consume(self->buffer_.size());
                                    self->FrameTooBig();
                                    return self->DoRead();
                                }
                                if (!self->ws_.is_message_done()) return self->DoRead();
                                self->OnMessage();
                            });
    }

    void OnMessage() {
        const auto data = buffer_.cdata();
        OnFrame(std::string_view(static_cast<const char*>(data.data()), data.size()),
                ws_.got_binary(), Clock::now());
        buffer_.consume(buffer_.size());
        // Frames are small and the wait for the next may be long: an idle connection
        // keeps no read buffer (one small allocation per frame instead).
        buffer_.shrink_to_fit();
        AwaitMessage();
    }

    void WriteBatch(const std::string& batch) override {
        ws_.async_write(net::buffer(batch), [self = Self()](beast::error_code ec, std::size_t) {
            self->OnWriteDone(ec);
        });
    }

    void SendPing() override {
        ws_.async_ping({}, [self = Self()](beast::error_code) {});
    }

    void CloseSocket(websocket::close_code code, std::string reason) override {
        ws_.async_close(websocket::close_reason(code, reason),
                        [self = Self()](beast::error_code ec) {
                            if (ec) self->Abort();
                        });
    }

    void Abort() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).close(ignored);
    }

    // The loop whose executor the listener gave the socket.
    static Loop LoopOf(Stream& stream) {
        // A stream hands out its executor by value: the target lives as long as the copy.
        const auto executor = stream.get_executor();
        const auto* loop = executor.template target<Loop>();
        assert(loop && "sessions run on an event loop's own executor");
        return *loop;
    }

    websocket::stream<Stream> ws_;
    beast::flat_buffer buffer_;
    std::array<char, 1> first_{};  // the first byte of a message, read while idle
};

void StartSession(Shared& shared, beast::tcp_stream stream, std::string peer, std::string address,
                  SocketToken token, UpgradeRequest request) {
    // The WebSocket stream keeps its own timers (handshake, idle, close), so a plain session
    // needs only the socket, not the timed stream of the HTTP gate (about 1.3 KB less per
    // connection, its state and that of its pending read).
    std::make_shared<WebSocketSession<net::ip::tcp::socket>>(
        shared, stream.release_socket(), std::move(peer), std::move(address), std::move(token))
        ->Start(std::move(request));
}

void StartSession(Shared& shared, TlsStream stream, std::string peer, std::string address,
                  SocketToken token, UpgradeRequest request) {
    std::make_shared<WebSocketSession<TlsStream>>(shared, std::move(stream), std::move(peer),
                                                  std::move(address), std::move(token))
        ->Start(std::move(request));
}

void DetachAll(Shared& shared) {
    for (auto& room : shared.lobby.TakeAll()) {
        if (room) std::static_pointer_cast<LiveRoom>(room)->Detach();
    }
    for (auto& session : shared.LiveSessions()) session->Detach();
}

}  // namespace quorlan::rooms
