#include "services/rooms/Server.h"

#include <spdlog/spdlog.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "services/common/Descriptors.h"
#include "services/common/MemoryReturn.h"
#include "services/rooms/Envelope.h"
#include "services/rooms/Lobby.h"
#include "services/rooms/Ticket.h"
#include "services/rooms/TokenBucket.h"

namespace quorlan::rooms {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using PropertyTable = std::map<std::string, wire::PropertyValue>;

namespace {

struct Frame {
    std::string bytes;
    Clock::time_point born{};
    bool timed = false;  // an event: its relay latency is recorded when written
};
using FramePtr = std::shared_ptr<const Frame>;

FramePtr MakeFrame(const wire::ServerEnvelope& envelope, Clock::time_point born = {},
                   bool timed = false) {
    auto frame = std::make_shared<Frame>();
    envelope.SerializeToString(&frame->bytes);
    frame->born = born;
    frame->timed = timed;
    return frame;
}

// Merges `changes` into `table`: a value with no field set removes the key.
void Merge(PropertyTable& table,
           const google::protobuf::Map<std::string, wire::PropertyValue>& changes) {
    for (const auto& [key, value] : changes) {
        if (value.value_case() == wire::PropertyValue::VALUE_NOT_SET) {
            table.erase(key);
        } else {
            table[key] = value;
        }
    }
}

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

}  // namespace

class Room;
class SessionBase;

// What every session and room of one server shares.
struct Shared {
    Shared(Config c, net::io_context& context)
        : config(std::move(c)), ioc(context), lobby(config.limits.maxRooms) {}

    Config config;
    net::io_context& ioc;
    Metrics metrics;
    Lobby lobby;
    std::atomic<bool> draining{false};

    std::mutex sessionsMutex;
    std::unordered_map<std::uint64_t, std::weak_ptr<SessionBase>> sessions;
    std::uint64_t nextSessionId = 1;
    // Under sessionsMutex: connections not yet logged in by peer address, and the logged-in
    // connection of each user.
    std::unordered_map<std::string, std::size_t> pendingByAddress;
    std::unordered_map<std::string, std::weak_ptr<SessionBase>> users;
    std::size_t loggedIn = 0;

    // Takes a pending-login slot for a new connection from `address`; returns why not when
    // there is none.
    std::optional<std::string> AdmitPending(const std::string& address) {
        std::lock_guard lock(sessionsMutex);
        const Limits& l = config.limits;
        if (loggedIn >= l.maxConnections) return "connection limit reached";
        if (static_cast<std::size_t>(metrics.pendingLogins.load()) >= l.maxPendingLogins) {
            return "too many connections waiting to log in";
        }
        auto& fromAddress = pendingByAddress[address];
        if (fromAddress >= l.maxPendingPerAddress) {
            return "too many connections from this address waiting to log in";
        }
        ++fromAddress;
        metrics.pendingLogins.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    void ReleasePending(const std::string& address) {
        std::lock_guard lock(sessionsMutex);
        auto it = pendingByAddress.find(address);
        if (it != pendingByAddress.end() && --it->second == 0) pendingByAddress.erase(it);
        metrics.pendingLogins.fetch_sub(1, std::memory_order_relaxed);
    }

    // Open sockets, from accept to close: memory goes back to the system when they fall.
    std::atomic<std::int64_t> sockets{0};
    services::MemoryReturner memory;

    // Refusals under a flood come by the thousand; one line a second tells the story.
    void LogRefusal(const std::string& peer, const std::string& reason) {
        std::uint64_t suppressed = 0;
        {
            std::lock_guard lock(logMutex);
            if (!refusalLog.Allow(Clock::now(), suppressed)) return;
        }
        spdlog::warn("event=refused peer={} reason=\"{}\" suppressed={}", peer, reason, suppressed);
    }
    std::mutex logMutex;
    services::LogLimiter refusalLog;
};

// Counts one open socket for as long as it lives (moved from the HTTP gate to the session).
// It keeps the shared state alive: sessions still queued when the server is destroyed end
// with its I/O context, after the rest of the server.
class SocketToken {
 public:
    explicit SocketToken(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
        shared_->memory.OnConnections(shared_->sockets.fetch_add(1) + 1);
    }
    SocketToken(SocketToken&& other) noexcept = default;
    SocketToken& operator=(SocketToken&&) = delete;
    ~SocketToken() {
        if (shared_) shared_->memory.OnConnections(shared_->sockets.fetch_sub(1) - 1);
    }

 private:
    std::shared_ptr<Shared> shared_;
};

struct PlayerInfo {
    std::string userId;
    std::string nickname;
    PropertyTable properties;
};

// ---------------------------------------------------------------------------------------------
// Session: the connection of one client. Its own state lives on its strand; Send() may be
// called from any room strand.

class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
    SessionBase(Shared& shared, net::any_io_executor strand, std::string peer, std::string address,
                SocketToken token)
        : shared_(shared),
          strand_(std::move(strand)),
          peer_(std::move(peer)),
          address_(std::move(address)),
          token_(std::move(token)),
          events_(shared.config.limits.eventsPerSecond, shared.config.limits.eventsBurst,
                  Clock::now()),
          operations_(shared.config.limits.operationsPerSecond,
                      shared.config.limits.operationsBurst, Clock::now()) {}
    virtual ~SessionBase() = default;

    const net::any_io_executor& strand() const { return strand_; }
    std::uint64_t id() const { return id_; }

    // Thread-safe. Queues a frame; an unreliable one is dropped when the queue is half full,
    // and a reliable one that does not fit disconnects this (too slow) client.
    void Send(const FramePtr& frame, bool reliable) {
        bool kick = false;
        bool overflow = false;
        {
            std::lock_guard lock(queueMutex_);
            if (!acceptFrames_) return;
            const std::size_t limit = shared_.config.limits.sendQueueBytes;
            if (!reliable && queuedBytes_ + frame->bytes.size() > limit / 2) {
                shared_.metrics.eventsDropped.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            if (queuedBytes_ + frame->bytes.size() > limit) {
                overflow = true;
            } else {
                queue_.push_back(frame);
                queuedBytes_ += frame->bytes.size();
                if (frame->timed) shared_.metrics.eventsOut.fetch_add(1, std::memory_order_relaxed);
                if (!writing_ && !kickPending_) kickPending_ = kick = true;
            }
        }
        if (overflow) {
            Close(wire::SEND_QUEUE_FULL, "the client does not read its messages fast enough");
            return;
        }
        if (kick) {
            // The write starts one pass of the event loop later, after the handlers already
            // waiting have run: frames they queue for this connection join the same batch.
            net::post(strand_, [self = shared_from_this()] {
                net::post(self->strand_, [self] {
                    {
                        std::lock_guard lock(self->queueMutex_);
                        self->kickPending_ = false;
                    }
                    self->KickWriter();
                });
            });
        }
    }

    void SendEnvelope(const wire::ServerEnvelope& envelope) { Send(MakeFrame(envelope), true); }

    // Thread-safe. Ends the connection with a Closing envelope and a close frame.
    void Close(wire::CloseCause cause, std::string reason) {
        net::post(strand_, [self = shared_from_this(), cause, reason = std::move(reason)] {
            self->BeginClose(cause, reason);
        });
    }

    // Room strand -> session strand: the room has dropped this member after LeaveRoom.
    void OnLeftRoom() {
        if (state_ != State::Leaving) return;
        state_ = State::Ready;
        room_.reset();
        wire::ServerEnvelope envelope;
        envelope.mutable_left_room();
        SendEnvelope(envelope);
    }

    // Shutdown only, with the worker threads stopped: breaks the session <-> room cycle.
    void Detach() {
        room_.reset();
        std::lock_guard lock(queueMutex_);
        queue_.clear();
        acceptFrames_ = false;
    }

 protected:
    enum class State { AwaitingLogin, Ready, InRoom, Leaving, Closed };

    // Writes the frames of `inflight_` as one WebSocket message (a ServerBatch).
    virtual void WriteBatch(const std::vector<FramePtr>& frames) = 0;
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
        timer_ = std::make_unique<net::steady_timer>(strand_);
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
        std::vector<FramePtr> written;
        {
            std::lock_guard lock(queueMutex_);
            queuedBytes_ = queuedBytes_ >= inflightBytes_ ? queuedBytes_ - inflightBytes_ : 0;
            inflightBytes_ = 0;
            written.swap(inflight_);
            writing_ = false;
        }
        if (ec) {
            Abort();
            return;
        }
        const auto now = Clock::now();
        for (const auto& frame : written) {
            if (frame->timed) shared_.metrics.relayLatency.Record(now - frame->born);
        }
        written.clear();
        {
            std::lock_guard lock(queueMutex_);
            if (inflight_.empty()) inflight_.swap(written);  // keeps the vector's capacity
        }
        KickWriter();
    }

    // The connection is gone (read failed or closed). Runs once, on the strand.
    void Teardown() {
        if (state_ == State::Closed) return;
        const bool wasOpen = id_ != 0;
        if (state_ == State::InRoom) LeaveCurrentRoom(false, false);
        state_ = State::Closed;
        if (timer_) timer_->cancel();
        {
            std::lock_guard lock(queueMutex_);
            acceptFrames_ = false;
            queue_.clear();
            queuedBytes_ = 0;
        }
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

    // Gives back the pending-login slot this connection took when it was admitted.
    void LeavePending() {
        if (!pending_) return;
        pending_ = false;
        shared_.ReleasePending(address_);
    }

    Shared& shared_;

 private:
    // Starts the next write: every queued frame, up to a batch limit, goes out as one
    // WebSocket message, so a busy connection costs one system call per batch, not per frame.
    void KickWriter() {
        static constexpr std::size_t kBatchBytes = 64 * 1024;
        static constexpr std::size_t kBatchFrames = 512;
        bool close = false;
        {
            std::lock_guard lock(queueMutex_);
            if (writing_ || state_ == State::Closed) return;
            if (queue_.empty()) {
                if (!closeAfterDrain_ || closeSent_) return;
                closeSent_ = true;
                acceptFrames_ = false;
                close = true;
            } else {
                writing_ = true;
                std::size_t taken = 0;
                while (
                    taken < queue_.size() && taken < kBatchFrames &&
                    (taken == 0 || inflightBytes_ + queue_[taken]->bytes.size() <= kBatchBytes)) {
                    inflightBytes_ += queue_[taken]->bytes.size();
                    ++taken;
                }
                if (taken == queue_.size()) {
                    inflight_.swap(queue_);  // the usual case: everything goes
                } else {
                    inflight_.assign(std::make_move_iterator(queue_.begin()),
                                     std::make_move_iterator(queue_.begin() +
                                                             static_cast<std::ptrdiff_t>(taken)));
                    queue_.erase(queue_.begin(),
                                 queue_.begin() + static_cast<std::ptrdiff_t>(taken));
                }
            }
        }
        if (close) {
            CloseSocket(closeCode_, closeReason_);
        } else {
            shared_.metrics.writes.fetch_add(1, std::memory_order_relaxed);
            WriteBatch(inflight_);
        }
    }

    void BeginClose(wire::CloseCause cause, const std::string& reason) {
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
        auto frame = MakeFrame(envelope);
        {
            std::lock_guard lock(queueMutex_);
            if (cause == wire::SEND_QUEUE_FULL) {
                // What is queued would never get through in time; only the batch being
                // written stays.
                queue_.clear();
                queuedBytes_ = inflightBytes_;
            }
            queue_.push_back(frame);
            queuedBytes_ += frame->bytes.size();
            acceptFrames_ = false;
            closeAfterDrain_ = true;
            closeCode_ = CloseCodeFor(cause);
            closeReason_ = reason.substr(0, 120);
        }
        KickWriter();
        // A client that does not take the close in time loses the socket.
        if (!timer_) timer_ = std::make_unique<net::steady_timer>(strand_);
        timer_->expires_after(shared_.config.closeTimeout);  // ends a pending login wait
        timer_->async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->Abort();
        });
    }

    void ProtocolError(const std::string& reason) {
        shared_.metrics.protocolErrors.fetch_add(1, std::memory_order_relaxed);
        BeginClose(wire::PROTOCOL_ERROR, reason);
    }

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
        std::shared_ptr<SessionBase> earlier;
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
    void HandleEvent(const wire::RaiseEvent& event, Clock::time_point received);
    void LeaveCurrentRoom(bool inactive, bool notifySelf);

    net::any_io_executor strand_;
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
    std::shared_ptr<Room> room_;
    std::string roomName_;

    std::mutex queueMutex_;
    std::vector<FramePtr>
        queue_;  // not yet written; a vector stays small when idle      // not yet written
    std::size_t queuedBytes_ = 0;     // queued and in flight
    std::vector<FramePtr> inflight_;  // the batch being written
    std::size_t inflightBytes_ = 0;
    bool writing_ = false;
    bool kickPending_ = false;
    bool acceptFrames_ = true;
    bool closeAfterDrain_ = false;
    bool closeSent_ = false;
    websocket::close_code closeCode_ = websocket::close_code::normal;
    std::string closeReason_;
};

// ---------------------------------------------------------------------------------------------
// Room: members, actor numbers, properties and event fan-out. Everything runs on its strand.

class Room : public std::enable_shared_from_this<Room> {
 public:
    Room(Shared& shared, std::string version, std::string name, const wire::RoomOptions& options,
         const RoomSettings& settings)
        : strand_(net::make_strand(shared.ioc)),
          shared_(shared),
          version_(std::move(version)),
          name_(std::move(name)),
          settings_(settings),
          publishUserId_(options.publish_user_id()),
          emptyTimer_(strand_) {
        for (const auto& [key, value] : options.custom_properties()) {
            if (value.value_case() != wire::PropertyValue::VALUE_NOT_SET) properties_[key] = value;
        }
        lobbyKeys_.assign(options.lobby_properties().begin(), options.lobby_properties().end());
    }

    const net::strand<net::io_context::executor_type>& strand() const { return strand_; }
    const std::string& name() const { return name_; }
    const std::string& version() const { return version_; }

    void Add(std::shared_ptr<SessionBase> session, PlayerInfo info, std::uint32_t requestId,
             bool created) {
        emptyTimer_.cancel();
        Member member{nextActor_++, std::move(session), std::move(info)};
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
        for (const auto& [key, value] : properties_)
            (*room->mutable_custom_properties())[key] = value;
        for (const auto& key : lobbyKeys_) room->add_lobby_properties(key);
        members_.push_back(std::move(member));
        const Member& self = members_.back();
        for (const auto& m : members_) Describe(m, room->add_players(), &m == &self);
        self.session->SendEnvelope(joined);

        wire::ServerEnvelope entered;
        Describe(self, entered.mutable_player_entered()->mutable_player(), false);
        Broadcast(MakeFrame(entered), self.session.get());
        shared_.metrics.joins.fetch_add(1, std::memory_order_relaxed);
    }

    void Remove(SessionBase* session, bool inactive, bool notifySelf) {
        auto it = Find(session);
        if (it == members_.end()) return;
        auto leaver = std::move(*it);
        members_.erase(it);
        wire::ServerEnvelope left;
        left.mutable_player_left()->set_actor_number(leaver.actor);
        left.mutable_player_left()->set_inactive(inactive);
        Broadcast(MakeFrame(left), nullptr);
        if (notifySelf) {
            net::post(leaver.session->strand(), [s = leaver.session] { s->OnLeftRoom(); });
        }
        if (members_.empty()) ScheduleRemoval();
    }

    void Relay(SessionBase* sender, std::uint32_t code, const std::string& payload, bool reliable,
               Clock::time_point received) {
        auto it = Find(sender);
        if (it == members_.end()) return;
        // The envelope is built in a per-thread scratch message that keeps its parts between
        // events, so an event costs no allocation beyond its one shared frame.
        static thread_local wire::ServerEnvelope envelope;
        auto* event = envelope.mutable_event_received();
        event->set_code(code);
        event->set_payload(payload);
        event->set_sender_actor(it->actor);
        auto frame = MakeFrame(envelope, received, true);
        for (const auto& m : members_) {
            if (m.session.get() != sender) m.session->Send(frame, reliable);
        }
    }

    void Change(SessionBase* session, std::optional<std::string> nickname,
                google::protobuf::Map<std::string, wire::PropertyValue> changes) {
        auto it = Find(session);
        if (it == members_.end()) return;
        wire::ServerEnvelope envelope;
        auto* changed = envelope.mutable_player_changed();
        changed->set_actor_number(it->actor);
        if (nickname) {
            it->info.nickname = *nickname;
            changed->set_nickname(*nickname);
        }
        Merge(it->info.properties, changes);
        *changed->mutable_properties() = std::move(changes);
        Broadcast(MakeFrame(envelope), nullptr);
    }

    // Shutdown only, with the worker threads stopped.
    void Detach() {
        members_.clear();
        emptyTimer_.cancel();
    }

 private:
    struct Member {
        int actor;
        std::shared_ptr<SessionBase> session;
        PlayerInfo info;
    };

    std::vector<Member>::iterator Find(SessionBase* session) {
        return std::find_if(members_.begin(), members_.end(),
                            [session](const Member& m) { return m.session.get() == session; });
    }

    void Describe(const Member& m, wire::Player* player, bool isReceiver) const {
        player->set_actor_number(m.actor);
        if (publishUserId_ || isReceiver) player->set_user_id(m.info.userId);
        player->set_nickname(m.info.nickname);
        for (const auto& [key, value] : m.info.properties)
            (*player->mutable_properties())[key] = value;
    }

    void Broadcast(const FramePtr& frame, const SessionBase* except) {
        for (const auto& m : members_) {
            if (m.session.get() != except) m.session->Send(frame, true);
        }
    }

    void ScheduleRemoval() {
        emptyTimer_.expires_after(shared_.config.emptyRoomTtl);
        emptyTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || !self->members_.empty()) return;
            if (self->shared_.lobby.RemoveIfEmpty(self->version_, self->name_, self.get())) {
                self->shared_.metrics.rooms.fetch_sub(1, std::memory_order_relaxed);
                spdlog::info("event=room_removed room=\"{}\"", self->name_);
            }
        });
    }

    net::strand<net::io_context::executor_type> strand_;
    Shared& shared_;
    std::string version_;
    std::string name_;
    RoomSettings settings_;
    bool publishUserId_;
    PropertyTable properties_;
    std::vector<std::string> lobbyKeys_;
    std::vector<Member> members_;
    int nextActor_ = 1;
    net::steady_timer emptyTimer_;
};

// Session operations that need the room's definition.

void SessionBase::HandleNickname(const std::string& nickname) {
    nickname_ = nickname;
    if (state_ == State::InRoom) {
        net::post(room_->strand(), [room = room_, self = shared_from_this(), nickname] {
            room->Change(self.get(), nickname, {});
        });
    }
}

void SessionBase::HandleProperties(const wire::SetPlayerProperties& message) {
    PropertyTable merged = properties_;
    Merge(merged, message.properties());
    if (merged.size() > kMaxProperties) {
        return ProtocolError("player properties have more than " + std::to_string(kMaxProperties) +
                             " keys");
    }
    properties_ = std::move(merged);
    if (state_ == State::InRoom) {
        net::post(room_->strand(),
                  [room = room_, self = shared_from_this(), changes = message.properties()] {
                      room->Change(self.get(), std::nullopt, changes);
                  });
    }
}

void SessionBase::HandleRoomOperation(const wire::ClientEnvelope& envelope,
                                      std::uint32_t requestId) {
    using E = wire::ClientEnvelope;
    if (state_ == State::InRoom) {
        return Fail(requestId, wire::ALREADY_IN_ROOM, "Leave the current room first.");
    }
    if (state_ == State::Leaving) {
        return Fail(requestId, wire::OPERATION_IN_PROGRESS,
                    "Still leaving the last room; try again when it is left.");
    }
    Lobby& lobby = shared_.lobby;
    const std::uint32_t defaultMax = shared_.config.limits.maxPlayers;
    auto factory = [this](const std::string& name, const wire::RoomOptions& options,
                          const RoomSettings& settings) {
        return [this, &name, &options, &settings] {
            return std::make_shared<Room>(shared_, gameVersion_, name, options, settings);
        };
    };
    Admission admission;
    switch (envelope.body_case()) {
        case E::kCreateRoom: {
            const auto& m = envelope.create_room();
            const RoomSettings settings = SettingsFromOptions(m.options(), defaultMax);
            admission = lobby.Create(gameVersion_, m.name(), settings, userId_,
                                     factory(m.name(), m.options(), settings));
            break;
        }
        case E::kJoinRoom:
            admission = lobby.Join(gameVersion_, envelope.join_room().name(), userId_);
            break;
        case E::kJoinOrCreateRoom: {
            const auto& m = envelope.join_or_create_room();
            const RoomSettings settings = SettingsFromOptions(m.options(), defaultMax);
            admission = lobby.JoinOrCreate(gameVersion_, m.name(), settings, userId_,
                                           factory(m.name(), m.options(), settings));
            break;
        }
        default: {
            const auto& m = envelope.join_random_room();
            PropertyTable expected;
            for (const auto& [key, value] : m.expected_properties()) expected[key] = value;
            admission = lobby.JoinRandom(gameVersion_, expected, m.max_players(), userId_);
            break;
        }
    }
    if (!admission.ok()) return Fail(requestId, admission.error, admission.message);
    if (admission.created) {
        shared_.metrics.rooms.fetch_add(1, std::memory_order_relaxed);
        spdlog::info("event=room_created room=\"{}\" user={}", admission.roomName, userId_);
    }
    room_ = admission.room;
    roomName_ = admission.roomName;
    state_ = State::InRoom;
    net::post(room_->strand(), [room = room_, self = shared_from_this(),
                                info = PlayerInfo{userId_, nickname_, properties_}, requestId,
                                created = admission.created]() mutable {
        room->Add(std::move(self), std::move(info), requestId, created);
    });
}

void SessionBase::HandleEvent(const wire::RaiseEvent& event, Clock::time_point received) {
    if (state_ != State::InRoom) return;  // not in a room (or leaving): nobody to tell
    shared_.metrics.eventsIn.fetch_add(1, std::memory_order_relaxed);
    net::post(room_->strand(),
              [room = room_, self = shared_from_this(), code = event.code(),
               payload = event.payload(), reliable = event.reliable(),
               received]() mutable { room->Relay(self.get(), code, payload, reliable, received); });
}

void SessionBase::LeaveCurrentRoom(bool inactive, bool notifySelf) {
    auto room = std::move(room_);
    room_.reset();
    shared_.lobby.Release(room->version(), room->name(), userId_, room.get());
    state_ = notifySelf ? State::Leaving : State::Ready;
    if (notifySelf) room_ = room;  // kept until the room confirms, so OnLeftRoom can check
    net::post(room->strand(), [room, self = shared_from_this(), inactive, notifySelf] {
        room->Remove(self.get(), inactive, notifySelf);
    });
}

// ---------------------------------------------------------------------------------------------
// The WebSocket side of a session, for a plain or a TLS stream.

template <class Stream>
class Session final : public SessionBase {
 public:
    Session(Shared& shared, Stream&& stream, std::string peer, std::string address,
            SocketToken token)
        : SessionBase(shared, stream.get_executor(), std::move(peer), std::move(address),
                      std::move(token)),
          ws_(std::move(stream)) {}

    void Start(http::request<http::empty_body> request) {
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = std::chrono::seconds(10);
        timeout.idle_timeout = shared_.config.idleTimeout;
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.read_message_max(shared_.config.limits.maxFrameBytes);
        ws_.binary(true);
        ws_.async_accept(request, [self = Self()](beast::error_code ec) {
            if (ec) {
                self->shared_.metrics.connections.fetch_sub(1, std::memory_order_relaxed);
                self->LeavePending();
                return;
            }
            self->OnOpen();
            self->DoRead();
        });
    }

 private:
    std::shared_ptr<Session> Self() {
        return std::static_pointer_cast<Session>(shared_from_this());
    }

    void DoRead() {
        ws_.async_read(buffer_, [self = Self()](beast::error_code ec, std::size_t) {
            if (ec) {
                if (ec == websocket::error::message_too_big) {
                    self->shared_.metrics.protocolErrors.fetch_add(1, std::memory_order_relaxed);
                    spdlog::info(
                        "event=close conn={} cause=PROTOCOL_ERROR reason=\"frame too big\"",
                        self->id());
                }
                self->Teardown();
                return;
            }
            const auto data = self->buffer_.cdata();
            self->OnFrame(std::string_view(static_cast<const char*>(data.data()), data.size()),
                          self->ws_.got_binary(), Clock::now());
            self->buffer_.consume(self->buffer_.size());
            // Frames are small and the wait for the next may be long: an idle connection
            // keeps no read buffer (one small allocation per frame instead).
            self->buffer_.shrink_to_fit();
            self->DoRead();
        });
    }

    void WriteBatch(const std::vector<FramePtr>& frames) override {
        // A ServerBatch on the wire is each envelope as field 1: tag 0x0a, varint length,
        // bytes. The frames are already serialized, so the batch is only gathered: one frame
        // goes out as its prefix and its shared bytes; several are copied into one buffer,
        // since a long list of small buffers costs more in the kernel (and is cut into
        // several system calls beyond the iovec limit) than copying a few dozen bytes each.
        auto prefix = [](std::array<unsigned char, 6>& out, std::size_t length) {
            std::size_t n = 0;
            out[n++] = 0x0a;
            while (length >= 0x80) {
                out[n++] = static_cast<unsigned char>((length & 0x7f) | 0x80);
                length >>= 7;
            }
            out[n++] = static_cast<unsigned char>(length);
            return n;
        };
        auto done = [self = Self()](beast::error_code ec, std::size_t) {
            self->batch_ = std::string();  // an idle connection keeps no write buffer
            self->OnWriteDone(ec);
        };
        if (frames.size() == 1) {
            const auto n = prefix(prefix_, frames[0]->bytes.size());
            single_[0] = net::const_buffer(prefix_.data(), n);
            single_[1] = net::buffer(frames[0]->bytes);
            ws_.async_write(single_, std::move(done));
            return;
        }
        std::size_t total = 0;
        for (const auto& frame : frames) total += frame->bytes.size() + prefix_.size();
        batch_.reserve(total);
        for (const auto& frame : frames) {
            const auto n = prefix(prefix_, frame->bytes.size());
            batch_.append(reinterpret_cast<const char*>(prefix_.data()), n);
            batch_.append(frame->bytes);
        }
        ws_.async_write(net::buffer(batch_), std::move(done));
    }

    void CloseSocket(websocket::close_code code, std::string reason) override {
        ws_.async_close(websocket::close_reason(code, reason),
                        [self = Self()](beast::error_code ec) {
                            if (ec) self->Abort();
                        });
    }

    void Abort() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    websocket::stream<Stream> ws_;
    beast::flat_buffer buffer_;
    std::array<unsigned char, 6> prefix_{};
    std::array<net::const_buffer, 2> single_;
    std::string batch_;  // the frames of a batch of several, while it is written
};

// ---------------------------------------------------------------------------------------------
// First request on a new connection: a WebSocket upgrade becomes a session; /healthz and
// /metrics are answered; anything else is refused.

template <class Stream>
class HttpGate : public std::enable_shared_from_this<HttpGate<Stream>> {
 public:
    HttpGate(std::shared_ptr<Shared> shared, Stream&& stream, tcp::endpoint peer)
        : shared_(std::move(shared)),
          token_(shared_),
          stream_(std::move(stream)),
          peer_(std::move(peer)) {}

    void Run() {
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec) self->ReadRequest();
                                    });
        } else {
            ReadRequest();
        }
    }

 private:
    void ReadRequest() {
        parser_.emplace();
        parser_->header_limit(8192);
        parser_->body_limit(0);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (!ec) self->OnRequest();
                         });
    }

    void OnRequest() {
        auto request = parser_->release();
        std::ostringstream peer;
        peer << peer_;
        if (websocket::is_upgrade(request)) {
            if (shared_->draining.load())
                return Respond(http::status::service_unavailable, "draining\n");
            const std::string address = peer_.address().to_string();
            if (auto refusal = shared_->AdmitPending(address)) {
                shared_->metrics.connectionsRefused.fetch_add(1);
                shared_->LogRefusal(peer.str(), *refusal);
                return Respond(http::status::service_unavailable, *refusal + "\n");
            }
            shared_->metrics.connections.fetch_add(1);
            beast::get_lowest_layer(stream_).expires_never();
            std::make_shared<Session<Stream>>(*shared_, std::move(stream_), peer.str(), address,
                                              std::move(token_))
                ->Start(std::move(request));
            return;
        }
        const auto target = request.target();
        if (request.method() == http::verb::get && target == "/healthz") {
            if (shared_->draining.load())
                return Respond(http::status::service_unavailable, "draining\n");
            return Respond(http::status::ok, "ok\n");
        }
        if (request.method() == http::verb::get && target == "/metrics") {
            if (!shared_->config.metricsPublic && !peer_.address().is_loopback()) {
                return Respond(http::status::forbidden, "forbidden\n");
            }
            return Respond(http::status::ok, shared_->metrics.Prometheus());
        }
        Respond(http::status::not_found, "not found\n");
    }

    void Respond(http::status status, std::string body) {
        response_.result(status);
        response_.version(11);
        response_.set(http::field::content_type, "text/plain; charset=utf-8");
        response_.keep_alive(false);
        response_.body() = std::move(body);
        response_.prepare_payload();
        http::async_write(stream_, response_,
                          [self = this->shared_from_this()](beast::error_code, std::size_t) {
                              beast::error_code ignored;
                              beast::get_lowest_layer(self->stream_)
                                  .socket()
                                  .shutdown(tcp::socket::shutdown_both, ignored);
                          });
    }

    std::shared_ptr<Shared> shared_;
    SocketToken token_;
    Stream stream_;
    tcp::endpoint peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> response_;
};

// ---------------------------------------------------------------------------------------------

struct Server::Impl {
    explicit Impl(Config config)
        : ioc(static_cast<int>(config.threads == 0
                                   ? std::max(1u, std::thread::hardware_concurrency())
                                   : config.threads)),
          shared(std::make_shared<Shared>(std::move(config), ioc)),
          acceptor(net::make_strand(ioc)) {}

    void Accept() {
        acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec,
                                                            tcp::socket socket) {
            if (ec) {
                if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
                const auto pause = guard->OnError(ec.value());
                std::uint64_t suppressed = 0;
                if (acceptLog.Allow(Clock::now(), suppressed)) {
                    spdlog::warn("event=accept_failed error=\"{}\" pause_ms={} suppressed={}",
                                 ec.message(), pause.count(), suppressed);
                }
                if (pause.count() > 0) {
                    // Out of descriptors: wait for some to be freed instead of spinning.
                    acceptPause.expires_after(pause);
                    acceptPause.async_wait([this](beast::error_code waitError) {
                        if (!waitError && acceptor.is_open()) Accept();
                    });
                    return;
                }
            } else {
                guard->OnAccepted();
                beast::error_code peerError;
                auto peer = socket.remote_endpoint(peerError);
                socket.set_option(tcp::no_delay(true), peerError);
                if (tls) {
                    std::make_shared<HttpGate<beast::ssl_stream<beast::tcp_stream>>>(
                        shared, beast::ssl_stream<beast::tcp_stream>(std::move(socket), *tls), peer)
                        ->Run();
                } else {
                    std::make_shared<HttpGate<beast::tcp_stream>>(
                        shared, beast::tcp_stream(std::move(socket)), peer)
                        ->Run();
                }
            }
            Accept();
        });
    }

    std::vector<std::shared_ptr<SessionBase>> LiveSessions() {
        std::vector<std::shared_ptr<SessionBase>> live;
        std::lock_guard lock(shared->sessionsMutex);
        for (auto& [id, weak] : shared->sessions) {
            if (auto s = weak.lock()) live.push_back(std::move(s));
        }
        return live;
    }

    net::io_context ioc;
    std::shared_ptr<Shared> shared;
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor;
    // On the acceptor's strand: the guard against a full descriptor table, its pause and
    // its log line.
    std::optional<services::AcceptGuard> guard;
    net::steady_timer acceptPause{acceptor.get_executor()};
    services::LogLimiter acceptLog;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    bool stopped = false;
};

Server::Server(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Server::~Server() {
    Stop();
}

std::uint16_t Server::Start() {
    const Config& config = impl_->shared->config;
    if (!config.devPlainWs) {
        impl_->tls.emplace(ssl::context::tls_server);
        auto& tls = *impl_->tls;
        tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                        ssl::context::single_dh_use);
        // An idle connection gives its TLS read and write buffers back (tens of KB each).
        SSL_CTX_set_mode(tls.native_handle(), SSL_MODE_RELEASE_BUFFERS);
        try {
            tls.use_certificate_chain_file(config.certFile);
            tls.use_private_key_file(config.keyFile, ssl::context::pem);
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot load the TLS certificate or key: " +
                                     std::string(e.what()));
        }
    }
    beast::error_code ec;
    const auto address = net::ip::make_address(config.address, ec);
    if (ec) throw std::runtime_error("bad listen address \"" + config.address + "\"");
    const tcp::endpoint endpoint(address, config.port);
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        throw std::runtime_error("cannot listen on " + config.address + ":" +
                                 std::to_string(config.port) + ": " + ec.message());
    }
    const auto port = acceptor.local_endpoint().port();
    impl_->guard.emplace(acceptor.native_handle(), impl_->shared->metrics.acceptShed);
    impl_->Accept();
    impl_->work.emplace(impl_->ioc.get_executor());
    const unsigned count =
        config.threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : config.threads;
    for (unsigned i = 0; i < count; ++i) {
        impl_->threads.emplace_back([this] { impl_->ioc.run(); });
    }
    spdlog::info("event=listening address={} port={} tls={} threads={}", config.address, port,
                 !config.devPlainWs, count);
    return port;
}

void Server::Drain() {
    if (impl_->stopped || impl_->threads.empty()) return Stop();
    impl_->shared->draining = true;
    spdlog::info("event=draining");
    net::post(impl_->acceptor.get_executor(), [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        impl->acceptPause.cancel();
    });
    for (auto& session : impl_->LiveSessions()) {
        session->Close(wire::SERVER_SHUTDOWN, "server is shutting down");
    }
    const auto deadline = Clock::now() + impl_->shared->config.drainTimeout;
    while (impl_->shared->metrics.connections.load() > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
}

void Server::Stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    impl_->work.reset();
    impl_->ioc.stop();
    for (auto& t : impl_->threads) t.join();
    impl_->threads.clear();
    // With no thread left, break the session <-> room references so everything is freed.
    for (auto& room : impl_->shared->lobby.TakeAll()) {
        if (room) room->Detach();
    }
    for (auto& session : impl_->LiveSessions()) session->Detach();
    spdlog::info("event=stopped");
}

const Metrics& Server::metrics() const {
    return impl_->shared->metrics;
}

std::size_t Server::RoomCount() const {
    return impl_->shared->lobby.RoomCount();
}

}  // namespace quorlan::rooms
