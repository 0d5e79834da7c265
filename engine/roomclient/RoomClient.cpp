/*
 * Connects to a room service over a WebSocket carrying protobuf messages, and turns its replies
 * into client state, room and player data, and callbacks. Two sides share the work: the transport
 * runs on a strand of the network threads, while the client's own members have no lock and belong
 * to the thread that runs the dispatcher's tasks. Calls go out as serialized frames posted to the
 * strand; reports come back as dispatcher tasks tagged with a connection generation, which lets a
 * redirect swap connections without old reports being taken for new ones. The order is Connect,
 * login, one room operation at a time, then events and leaving. However a connection ends, pending
 * operations are answered with a failure before the disconnect is reported.
 */
#include "engine/roomclient/RoomClient.h"

#include <openssl/ssl.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <deque>
#include <future>
#include <thread>

#include "engine/log/Log.h"
#include "rooms.pb.h"

namespace engine::roomclient {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
namespace wire = ::quorlan::rooms::v1;

namespace {

// Picks the wire field from the exact C++ type held by the variant, so an 8-bit number stays
// distinct from a 32-bit one and comes back as the same type through FromWire.
void ToWire(const PropertyValue& value, wire::PropertyValue* out) {
    std::visit(
        [out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::uint8_t>) {
                out->set_u8(v);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                out->set_i32(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out->set_text(v);
            } else {
                // Whatever alternative is left after the three above is stored as the flag.
                out->set_flag(v);
            }
        },
        value);
}

// Writes into the map in place: a key already in `out` is overwritten and other entries stay.
// Callers here pass the map of a newly built message.
template <typename WireMap>
void ToWire(const PropertyTable& table, WireMap* out) {
    for (const auto& [key, value] : table) ToWire(value, &(*out)[key]);
}

// An entry with no value set gives nullopt, which MergeFromWire takes as the removal of that key.
std::optional<PropertyValue> FromWire(const wire::PropertyValue& value) {
    switch (value.value_case()) {
        case wire::PropertyValue::kU8:
            // Protobuf has no 8-bit integer, so the field is wider than the property; only the low
            // byte is kept, for example 300 becomes 44.
            return static_cast<std::uint8_t>(value.u8() & 0xff);
        case wire::PropertyValue::kI32:
            return static_cast<std::int32_t>(value.i32());
        case wire::PropertyValue::kText:
            return value.text();
        case wire::PropertyValue::kFlag:
            return value.flag();
        case wire::PropertyValue::VALUE_NOT_SET:
            return std::nullopt;
    }
    // Reached only if value_case() is outside the cases above, and then treated like an unset
    // value.
    return std::nullopt;
}

// Merges wire changes into a table; returns the changes as a table (removed keys absent).
PropertyTable MergeFromWire(PropertyTable& table,
                            const google::protobuf::Map<std::string, wire::PropertyValue>& map) {
    // With a table {a:1, b:2} and changes {a:5, b:unset}, the table ends as {a:5} and the result
    // is {a:5}. A caller learns of the removal of b from the table, not from the result.
    PropertyTable changed;
    for (const auto& [key, value] : map) {
        if (auto v = FromWire(value)) {
            table[key] = *v;
            changed[key] = *v;
        } else {
            table.erase(key);
        }
    }
    return changed;
}

// `localActor` must already be the number for the current room, because isLocal is worked out once
// here and not updated later.
RoomPlayer PlayerFromWire(const wire::Player& p, int localActor) {
    RoomPlayer player;
    player.actorNumber = p.actor_number();
    player.userId = p.user_id();
    player.nickname = p.nickname();
    MergeFromWire(player.properties, p.properties());
    player.isLocal = player.actorNumber == localActor;
    return player;
}

void OptionsToWire(const RoomOptions& options, wire::RoomOptions* out) {
    out->set_is_visible(options.isVisible);
    out->set_is_open(options.isOpen);
    out->set_max_players(options.maxPlayers);
    out->set_publish_user_id(options.publishUserId);
    ToWire(options.customRoomProperties, out->mutable_custom_properties());
    // The repeated field is appended to, so `out` has to start without lobby properties or they
    // would pile up.
    for (const auto& key : options.customRoomPropertiesForLobby) out->add_lobby_properties(key);
}

// Causes without a case of their own, including values added to the protocol later, are reported
// as a lost connection.
DisconnectCause CauseFromWire(wire::CloseCause cause) {
    switch (cause) {
        case wire::AUTHENTICATION_FAILED:
            return DisconnectCause::CustomAuthenticationFailed;
        case wire::PROTOCOL_ERROR:
            return DisconnectCause::ProtocolError;
        case wire::RATE_LIMITED:
            return DisconnectCause::RateLimited;
        case wire::SEND_QUEUE_FULL:
            return DisconnectCause::SendQueueFull;
        case wire::SERVER_SHUTDOWN:
            return DisconnectCause::ServerShutdown;
        case wire::LOGIN_TIMEOUT:
            return DisconnectCause::LoginTimeout;
        case wire::SERVER_FULL:
            return DisconnectCause::ServerFull;
        case wire::DUPLICATE_LOGIN:
            return DisconnectCause::DuplicateLogin;
        default:
            return DisconnectCause::ConnectionLost;
    }
}

// One returned string becomes one binary WebSocket message, so the frames need no length prefix of
// their own.
std::string Serialize(const wire::ClientEnvelope& envelope) {
    std::string bytes;
    envelope.SerializeToString(&bytes);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// The WebSocket connection, driven on the network thread only.

class Transport : public std::enable_shared_from_this<Transport> {
 public:
    // These run on the strand, not on the client's thread; RoomClient::Open fills them with
    // functions that only post to the dispatcher.
    struct Handlers {
        std::function<void()> open;
        std::function<void(std::shared_ptr<wire::ServerBatch>)> message;
        std::function<void(std::string error)> closed;  // called once
    };
    explicit Transport(std::shared_ptr<ssl::context> tls) : tls_(std::move(tls)) {}
    virtual ~Transport() = default;
    // Begins connecting; `firstFrame` is the first to be sent once the connection is open, ahead
    // of frames passed to Send in the meantime.
    virtual void Start(std::string firstFrame) = 0;
    virtual void Send(std::string frame) = 0;
    // Lets frames already queued go out first if the connection is open; before that it gives up
    // at once.
    virtual void Close() = 0;
    // Closes, and nothing more is reported: the client that owned it is gone.
    virtual void Detach() = 0;

 private:
    // A base class member is destroyed after the members of the derived class, so the TLS context
    // is still there while the stream is torn down.
    std::shared_ptr<ssl::context> tls_;  // outlives the stream that uses it
};

// Connects in a chain of completions: Start resolves the name, Connect opens the socket,
// SecureAndUpgrade does TLS if the stream has it, and Upgrade makes it a WebSocket. From then on
// Read keeps one read pending and Pump one write at most. Each completion holds a shared pointer
// to the transport, so one that the client has replaced lives until its last operation ends. The
// flags need no lock because the strand runs one handler at a time.
template <class Stream>
class WsTransport final : public Transport {
 public:
    // `executor` is the client's strand: the stream's and the resolver's completions and
    // every call from the client run on it.
    template <typename Executor, typename... StreamArgs>
    WsTransport(const Executor& executor, std::shared_ptr<ssl::context> tls,
                ConnectionSettings settings, Handlers handlers, StreamArgs&&... args)
        : Transport(std::move(tls)),
          resolver_(executor),
          ws_(std::forward<StreamArgs>(args)...),
          settings_(std::move(settings)),
          handlers_(std::move(handlers)) {}

    void Start(std::string firstFrame) override {
        queue_.push_back(std::move(firstFrame));
        // When Close cancels this lookup, the completion arrives with an error, but Finish has
        // already run by then and ignores it.
        resolver_.async_resolve(
            settings_.host, std::to_string(settings_.port),
            [self = Self()](beast::error_code ec, tcp::resolver::results_type results) {
                if (ec) return self->Finish("cannot resolve the server: " + ec.message());
                self->Connect(results);
            });
    }

    void Send(std::string frame) override {
        if (finished_ || closeRequested_) return;
        queue_.push_back(std::move(frame));
        // Before the connection is open the frame just waits in the queue; the upgrade's
        // completion starts the pump.
        if (open_) Pump();
    }

    void Close() override {
        if (finished_) return;
        closeRequested_ = true;
        // There is no WebSocket to close politely yet, so the lookup is cancelled, the socket is
        // closed, and the end is reported right here instead of by a failing read.
        if (!open_) {
            beast::error_code ignored;
            resolver_.cancel();
            beast::get_lowest_layer(ws_).socket().close(ignored);
            return Finish("");
        }
        // If a write is in progress this does nothing now; that write's completion pumps again,
        // and the close frame goes out once the queue is empty.
        Pump();
    }

    // The handlers are replaced by empty functions rather than cleared, because later completions
    // still call them without a check. This has to come before Close, which may report the end
    // immediately.
    void Detach() override {
        handlers_.open = [] {};
        handlers_.message = [](std::shared_ptr<wire::ServerBatch>) {};
        handlers_.closed = [](std::string) {};
        Close();
    }

 private:
    // shared_from_this gives a pointer to the base class; the cast is needed to reach the private
    // steps of this class. The object must be owned by a shared_ptr, as Open sees to.
    std::shared_ptr<WsTransport> Self() {
        return std::static_pointer_cast<WsTransport>(shared_from_this());
    }

    void Connect(const tcp::resolver::results_type& results) {
        // A Close may have run between the end of the lookup and this call.
        if (finished_) return;
        auto& lowest = beast::get_lowest_layer(ws_);
        // The deadline stays set on the stream, so connecting and the TLS handshake have these ten
        // seconds between them; the name lookup is not covered.
        lowest.expires_after(std::chrono::seconds(10));
        lowest.async_connect(results, [self = Self()](beast::error_code ec, const tcp::endpoint&) {
            if (ec) return self->Finish("cannot connect to the server: " + ec.message());
            beast::error_code ignored;
            // Turns off Nagle's algorithm so that small frames are sent without waiting to be
            // merged. A failure costs only latency, hence the ignored error.
            beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), ignored);
            self->SecureAndUpgrade();
        });
    }

    void SecureAndUpgrade() {
        // Decided at compile time: the plain stream has no native TLS handle, so this branch would
        // not compile for it.
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            auto& tls = ws_.next_layer();
            // Sends the host name in the handshake (SNI), which a server with several certificates
            // needs to pick the right one. It must be set before the handshake starts.
            if (!SSL_set_tlsext_host_name(tls.native_handle(), settings_.host.c_str())) {
                return Finish("cannot set the TLS server name");
            }
            // Checking the chain alone would accept a valid certificate issued for another host;
            // this also compares the certificate's name with the host we asked for.
            tls.set_verify_callback(ssl::host_name_verification(settings_.host));
            tls.async_handshake(ssl::stream_base::client, [self = Self()](beast::error_code ec) {
                if (ec) return self->Finish("TLS handshake failed: " + ec.message());
                self->Upgrade();
            });
        } else {
            Upgrade();
        }
    }

    void Upgrade() {
        // The WebSocket stream keeps its own timeouts, set on the next line; the deadline of the
        // lower stream must be off or it would end a healthy connection when it ran out.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        // A larger message makes the read fail, which ends the connection. It also bounds how far
        // the read buffer can grow.
        ws_.read_message_max(settings_.maxFrameBytes);
        ws_.binary(true);
        ws_.async_handshake(
            settings_.host + ":" + std::to_string(settings_.port), settings_.path,
            [self = Self()](beast::error_code ec) {
                if (ec) {
                    return self->Finish("WebSocket handshake failed: " + ec.message());
                }
                self->open_ = true;
                // Reported before the first read starts, so the client sees the opening before any
                // message.
                self->handlers_.open();
                self->Read();
                // Sends the login and whatever was queued while connecting.
                self->Pump();
            });
    }

    void Read() {
        ws_.async_read(buffer_, [self = Self()](beast::error_code ec, std::size_t) {
            if (ec) {
                // A regular closing handshake is no error, so it is reported with an empty text;
                // OnClosed puts its own wording in place of it where needed.
                if (ec == websocket::error::closed) return self->Finish("");
                return self->Finish(ec.message());
            }
            auto batch = std::make_shared<wire::ServerBatch>();
            const auto data = self->buffer_.cdata();
            // A text message counts as malformed too, even if its bytes would parse.
            const bool parsed = self->ws_.got_binary() &&
                                batch->ParseFromArray(data.data(), static_cast<int>(data.size()));
            // Parsing has copied what it needs out of the buffer. Without this, the next message
            // would be appended behind the old bytes and parsed together with them.
            self->buffer_.consume(self->buffer_.size());
            if (!parsed) {
                beast::error_code ignored;
                beast::get_lowest_layer(self->ws_).socket().close(ignored);
                return self->Finish("the server sent a malformed message");
            }
            self->handlers_.message(std::move(batch));
            // The next read starts only after the batch was handed over, which keeps batches in
            // the order they arrived.
            self->Read();
        });
    }

    // The single place that writes. Beast allows one write at a time on a stream, so `writing_`
    // guards it, and each completion calls back here for the next frame. With frames A and B
    // queued, A is written, removed, B is written, and the next call finds the queue empty.
    void Pump() {
        if (writing_ || finished_) return;
        if (queue_.empty()) {
            // Waiting for an empty queue lets frames sent just before Close still reach the
            // server. `closeSent_` keeps a second Close from starting another closing handshake.
            if (closeRequested_ && !closeSent_) {
                closeSent_ = true;
                ws_.async_close(websocket::close_code::normal,
                                [self = Self()](beast::error_code ec) {
                                    // Closing the socket makes the pending read fail, and it is
                                    // the read that reports the end.
                                    if (ec) {
                                        beast::error_code ignored;
                                        beast::get_lowest_layer(self->ws_).socket().close(ignored);
                                    }
                                });
            }
            return;
        }
        writing_ = true;
        // net::buffer refers to the string without copying it, so the frame is removed in the
        // completion and not here. Send may append meanwhile, as push_back on a deque leaves the
        // existing elements where they are.
        ws_.async_write(net::buffer(queue_.front()),
                        [self = Self()](beast::error_code ec, std::size_t) {
                            self->writing_ = false;
                            if (ec) {
                                beast::error_code ignored;
                                beast::get_lowest_layer(self->ws_).socket().close(ignored);
                                return;  // the read fails next and reports the end
                            }
                            self->queue_.pop_front();
                            self->Pump();
                        });
    }

    // All ways for a connection to end meet here, and `finished_` makes the first one win: after a
    // Close before opening, the cancelled operations still complete with errors that must not be
    // reported as well.
    void Finish(std::string error) {
        if (finished_) return;
        finished_ = true;
        queue_.clear();
        handlers_.closed(std::move(error));
    }

    tcp::resolver resolver_;
    websocket::stream<Stream> ws_;
    ConnectionSettings settings_;
    Handlers handlers_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    // True from the completed WebSocket handshake on, and not reset at the end; `finished_` tells
    // that the connection is over.
    bool open_ = false;
    bool writing_ = false;
    bool closeRequested_ = false;
    bool closeSent_ = false;
    bool finished_ = false;
};

}  // namespace

// The strings are constants, so the pointer stays valid and the caller must not free it.
const char* ToString(DisconnectCause cause) {
    switch (cause) {
        case DisconnectCause::None:
            return "None";
        case DisconnectCause::DisconnectByClientLogic:
            return "DisconnectByClientLogic";
        case DisconnectCause::ExceptionOnConnect:
            return "ExceptionOnConnect";
        case DisconnectCause::CustomAuthenticationFailed:
            return "CustomAuthenticationFailed";
        case DisconnectCause::ServerShutdown:
            return "ServerShutdown";
        case DisconnectCause::ProtocolError:
            return "ProtocolError";
        case DisconnectCause::RateLimited:
            return "RateLimited";
        case DisconnectCause::SendQueueFull:
            return "SendQueueFull";
        case DisconnectCause::LoginTimeout:
            return "LoginTimeout";
        case DisconnectCause::ServerFull:
            return "ServerFull";
        case DisconnectCause::DuplicateLogin:
            return "DuplicateLogin";
        case DisconnectCause::ConnectionLost:
            return "ConnectionLost";
    }
    return "Unknown";
}

// Refers to an envelope inside a batch it does not own, so it is valid only during the OnMessage
// call it is passed to.
struct RoomClient::Incoming {
    const wire::ServerEnvelope& envelope;
};

struct NetworkThreads::Pool {
    net::io_context ioc;
    // Keeps run() from returning while there is nothing to do; without it the threads would end
    // before the first client posts work.
    net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
    std::vector<std::thread> threads;
};

// Zero or a negative count still gives one thread. The threads capture the Pool itself, not this
// object, since the Pool stays at one heap address.
NetworkThreads::NetworkThreads(int threads) : pool_(std::make_unique<Pool>()) {
    for (int i = 0; i < std::max(1, threads); ++i)
        pool_->threads.emplace_back([pool = pool_.get()] { pool->ioc.run(); });
}

// Stopping drops handlers that are still queued. Clients built on these threads must be destroyed
// first: their destructor waits for a task that would no longer run.
NetworkThreads::~NetworkThreads() {
    pool_->work.reset();
    pool_->ioc.stop();
    for (std::thread& t : pool_->threads) t.join();
}

// The client's network side: its own thread and I/O context, or a strand of shared ones.
// Only the strand touches the transport. A task posted to shared threads holds the Net
// alive (see Keep); an own thread is joined before the Net goes, with its queue.
struct RoomClient::Net {
    const bool sharedThreads;
    // Declared before the strand and the transport, so that it is destroyed after them. It is
    // empty when the context is shared, and `ioc` then refers to the shared one.
    std::unique_ptr<net::io_context> ownIoc;
    net::io_context& ioc;
    net::strand<net::io_context::executor_type> strand;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    std::shared_ptr<Transport> transport;
    // Declared last because members are initialized in this order: the thread begins running the
    // context at once, and the context and work guard must exist by then.
    std::thread thread;

    // Its own thread.
    Net()
        : sharedThreads(false),
          ownIoc(std::make_unique<net::io_context>()),
          ioc(*ownIoc),
          strand(net::make_strand(ioc)),
          work(ioc.get_executor()),
          thread([this] { ioc.run(); }) {}
    explicit Net(net::io_context& shared)
        : sharedThreads(true), ioc(shared), strand(net::make_strand(ioc)) {}

    ~Net() {
        // With shared threads the last reference may be dropped by a task on one of them, and
        // there is no thread of our own to stop or join.
        if (sharedThreads) return;
        work.reset();
        // Pending network operations are abandoned, so no closing handshake is waited for here.
        ioc.stop();
        thread.join();
    }
};

RoomClient::RoomClient(Dispatcher& dispatcher)
    : dispatcher_(dispatcher),
      alive_(std::make_shared<bool>(true)),
      net_(std::make_shared<Net>()) {}

RoomClient::RoomClient(Dispatcher& dispatcher, NetworkThreads& network)
    : dispatcher_(dispatcher),
      alive_(std::make_shared<bool>(true)),
      net_(std::make_shared<Net>(network.pool_->ioc)) {}

// Must not run on the client's strand, since it waits for work there. It belongs on the thread
// that runs the dispatcher's tasks, because their check of `alive_` and the use of the client that
// follows are not one atomic step.
RoomClient::~RoomClient() {
    // Tasks already posted to the dispatcher hold weak pointers to this and do nothing once it is
    // gone.
    alive_.reset();
    if (net_->sharedThreads) {
        // The shared threads go on: the transport is closed and silenced on its strand
        // before the client and its dispatcher may go.
        std::promise<void> detached;
        // Capturing the promise by reference is fine because this function does not return before
        // the task has set it.
        net::post(net_->strand, [netPtr = Keep(), &detached] {
            if (netPtr->transport) netPtr->transport->Detach();
            detached.set_value();
        });
        detached.get_future().wait();
    }
    net_.reset();
}

// Gives the pointer that tasks for the strand capture. It is non-null either way; with an own
// thread it has no ownership and stays valid because the Net joins that thread before it goes.
std::shared_ptr<RoomClient::Net> RoomClient::Keep() const {
    if (net_->sharedThreads) return net_;
    // Not owning: the own thread's queue must not keep the Net that joins that thread.
    return std::shared_ptr<Net>(std::shared_ptr<Net>(), net_.get());
}

// True from a successful login on, including the time inside a room. A redirect leaves the state
// at Joining, so this also holds while the connection moves to another node.
bool RoomClient::IsConnectedAndReady() const {
    return state_ == ClientState::ConnectedToMaster || state_ == ClientState::Joining ||
           state_ == ClientState::Joined || state_ == ClientState::Leaving;
}

// Returns false, changing nothing, unless the client is fully disconnected. True means only that
// the attempt has begun; its outcome comes through the callbacks.
bool RoomClient::Connect(const ConnectionSettings& settings, const AuthenticationValues& auth) {
    if (state_ != ClientState::Disconnected) return false;
    state_ = ClientState::Connecting;
    settings_ = settings;
    clientRequested_ = false;
    // These decide which cause OnClosed reports, so leftovers from the previous connection would
    // give the wrong one.
    opened_ = false;
    serverCause_.reset();
    // Kept for the whole connection because a redirect logs in again with the same values.
    auth_ = auth;
    Open();
    return true;
}

// Starts a transport to settings_ whose first frame is the login; the reports of any
// earlier transport are ignored from now on.
void RoomClient::Open() {
    // Raising the number is what retires the earlier transport: its reports carry the old one, and
    // OnOpen, OnMessage and OnClosed drop them.
    const std::uint64_t generation = ++generation_;
    // A copy for the strand, since `settings_` may change on the client's thread while the task
    // below is still waiting.
    const ConnectionSettings settings = settings_;

    wire::ClientEnvelope envelope;
    auto* login = envelope.mutable_login();
    login->set_game_version(settings.gameVersion);
    login->set_auth_type(auth_.authType);
    for (const auto& [key, value] : auth_.parameters)
        (*login->mutable_auth_parameters())[key] = value;
    login->set_user_id(auth_.userId);
    login->set_region(settings.region);
    std::string first = Serialize(envelope);

    std::weak_ptr<bool> alive = alive_;
    Dispatcher* dispatcher = &dispatcher_;
    Transport::Handlers handlers;
    // Runs on the strand, so it touches neither the client nor its members; `this` is used only
    // inside the posted task, after the check that the client still exists. That is also why the
    // dispatcher has its own captured pointer.
    handlers.open = [this, alive, dispatcher, generation] {
        dispatcher->Post([this, alive, generation] {
            if (alive.lock()) OnOpen(generation);
        });
    };
    handlers.message = [this, alive, dispatcher,
                        generation](std::shared_ptr<wire::ServerBatch> batch) {
        // The task shares ownership of the batch, which keeps the envelopes alive while they are
        // handled one by one. If one of them starts a redirect, the generation changes and the
        // rest of the batch is ignored.
        dispatcher->Post([this, alive, generation, batch = std::move(batch)] {
            for (const auto& one : batch->envelopes()) {
                // A report may have destroyed the client or ended the connection.
                if (!alive.lock()) return;
                OnMessage(generation, Incoming{one});
            }
        });
    };
    handlers.closed = [this, alive, dispatcher, generation](std::string error) {
        dispatcher->Post([this, alive, generation, error = std::move(error)] {
            if (alive.lock()) OnClosed(generation, error);
        });
    };

    net::post(net_->strand, [netPtr = Keep(), settings, handlers = std::move(handlers),
                             first = std::move(first)]() mutable {
        // On a redirect the previous node's connection is closed here; its closing report has an
        // old generation and does not end the client.
        if (netPtr->transport) netPtr->transport->Close();
        if (settings.useTls) {
            ssl::context tls(ssl::context::tls_client);
            tls.set_verify_mode(ssl::verify_peer);
            beast::error_code ec;
            // Without a file of its own, the client relies on the certificate authorities
            // installed on the system.
            if (settings.caFile.empty()) {
                tls.set_default_verify_paths(ec);
            } else {
                tls.load_verify_file(settings.caFile, ec);
            }
            if (ec) {
                // No transport was made, so the failure is reported through the same handler a
                // transport would use, and OnClosed treats it like any other end.
                handlers.closed("cannot load the CA file: " + ec.message());
                return;
            }
            auto context = std::make_shared<ssl::context>(std::move(tls));
            // Taken before the pointer is moved into the transport, as the stream's constructor
            // needs the context too. Moving the pointer does not move the context, so the
            // reference stays good.
            ssl::context& contextRef = *context;
            // The first strand is for the resolver; the second, with the context, goes on to the
            // stream's constructor.
            netPtr->transport = std::make_shared<WsTransport<beast::ssl_stream<beast::tcp_stream>>>(
                netPtr->strand, std::move(context), settings, std::move(handlers), netPtr->strand,
                contextRef);
        } else {
            netPtr->transport = std::make_shared<WsTransport<beast::tcp_stream>>(
                netPtr->strand, nullptr, settings, std::move(handlers), netPtr->strand);
        }
        netPtr->transport->Start(std::move(first));
    });
}

// Only asks for the end: Disconnected is reached, and onDisconnected called, when the transport's
// closed report comes back through the dispatcher.
void RoomClient::Disconnect() {
    if (state_ == ClientState::Disconnected || state_ == ClientState::Disconnecting) return;
    clientRequested_ = true;
    state_ = ClientState::Disconnecting;
    net::post(net_->strand, [netPtr = Keep()] {
        if (netPtr->transport) netPtr->transport->Close();
    });
}

// Frames reach the server in the order of these calls, because the strand runs posted tasks in
// order and the transport queues them.
void RoomClient::Send(const std::string& bytes) {
    net::post(net_->strand, [netPtr = Keep(), bytes] {
        if (netPtr->transport) netPtr->transport->Send(bytes);
    });
}

void RoomClient::SetNickName(const std::string& nickname) {
    nickname_ = nickname;
    // Outside a room there is no such player and this does nothing. Inside one, LocalPlayer()
    // shows the new name without waiting for the server.
    if (auto* me = MutablePlayer(localActor_)) me->nickname = nickname;
    if (!IsConnectedAndReady()) return;  // sent once logged in
    wire::ClientEnvelope envelope;
    envelope.mutable_set_nickname()->set_nickname(nickname);
    Send(Serialize(envelope));
}

void RoomClient::SetLocalPlayerProperties(const PropertyTable& changes) {
    // Merges into what is sent after a login, so earlier properties stay. The local entry in
    // `players_` is not touched; it changes when a player-changed message for it arrives.
    for (const auto& [key, value] : changes) localProperties_[key] = value;
    if (!IsConnectedAndReady()) return;  // sent once logged in
    wire::ClientEnvelope envelope;
    // Only the changes are sent here; SendPlayer sends the whole table.
    ToWire(changes, envelope.mutable_set_player_properties()->mutable_properties());
    Send(Serialize(envelope));
}

// Leaving ConnectedToMaster is what limits the client to one operation at a time, since the public
// calls start from that state only. The request id ties the later reply to its callback, which may
// be empty.
bool RoomClient::StartOperation(const std::string& envelope, std::uint32_t requestId,
                                OperationCallback callback) {
    state_ = ClientState::Joining;
    pending_[requestId] = std::move(callback);
    Send(envelope);
    return true;
}

// On false nothing was sent and the callback is not called; the other room operations behave the
// same way.
bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& options,
                            OperationCallback callback) {
    if (state_ != ClientState::ConnectedToMaster) return false;
    wire::ClientEnvelope envelope;
    const std::uint32_t id = nextRequestId_++;
    envelope.set_request_id(id);
    envelope.mutable_create_room()->set_name(name);
    OptionsToWire(options, envelope.mutable_create_room()->mutable_options());
    return StartOperation(Serialize(envelope), id, std::move(callback));
}

bool RoomClient::JoinRoom(const std::string& name, OperationCallback callback) {
    if (state_ != ClientState::ConnectedToMaster) return false;
    wire::ClientEnvelope envelope;
    const std::uint32_t id = nextRequestId_++;
    envelope.set_request_id(id);
    envelope.mutable_join_room()->set_name(name);
    return StartOperation(Serialize(envelope), id, std::move(callback));
}

bool RoomClient::JoinOrCreateRoom(const std::string& name, const RoomOptions& options,
                                  OperationCallback callback) {
    if (state_ != ClientState::ConnectedToMaster) return false;
    wire::ClientEnvelope envelope;
    const std::uint32_t id = nextRequestId_++;
    envelope.set_request_id(id);
    envelope.mutable_join_or_create_room()->set_name(name);
    OptionsToWire(options, envelope.mutable_join_or_create_room()->mutable_options());
    return StartOperation(Serialize(envelope), id, std::move(callback));
}

bool RoomClient::JoinRandomRoom(const PropertyTable& expected, std::uint8_t maxPlayers,
                                OperationCallback callback) {
    if (state_ != ClientState::ConnectedToMaster) return false;
    // The 1 is the number of repeat searches allowed if the room found on another node turns out
    // to be unavailable on arrival.
    SendRandomSearch(RandomSearch{expected, maxPlayers, 1}, std::move(callback));
    return true;
}

// Remembers the search under its request id, because a redirect reply names only a room. For
// example, search 5 is redirected, its join on the new node gets id 6, and if that room is full
// the search is sent again as 7 with no retries left; a failure of 7 goes to the caller.
void RoomClient::SendRandomSearch(RandomSearch search, OperationCallback callback) {
    wire::ClientEnvelope envelope;
    const std::uint32_t id = nextRequestId_++;
    envelope.set_request_id(id);
    envelope.mutable_join_random_room()->set_max_players(search.maxPlayers);
    ToWire(search.expected, envelope.mutable_join_random_room()->mutable_expected_properties());
    // Moved only after its fields were written into the envelope above.
    randomSearches_[id] = std::move(search);
    StartOperation(Serialize(envelope), id, std::move(callback));
}

// Run after each successful login, redirects included, as a new connection has not yet been told
// the name and properties. Empty ones are left out.
void RoomClient::SendPlayer() {
    if (!nickname_.empty()) {
        wire::ClientEnvelope nick;
        nick.mutable_set_nickname()->set_nickname(nickname_);
        Send(Serialize(nick));
    }
    if (!localProperties_.empty()) {
        wire::ClientEnvelope props;
        ToWire(localProperties_, props.mutable_set_player_properties()->mutable_properties());
        Send(Serialize(props));
    }
}

void RoomClient::FollowRedirect(const wire::Redirect& redirect, OperationCallback callback,
                                std::optional<RandomSearch> search) {
    // A redirect to nowhere, or one more than the nodes of a sane service would send, ends
    // the operation instead of the connection.
    if (redirect.address().empty() || redirect.port() == 0 || redirect.port() > 65535 ||
        redirect.room_name().empty() || ++redirectHops_ > kMaxRedirects) {
        // The connection to the current node was not touched, so the client can start another
        // operation from here, even from within the callback below.
        state_ = ClientState::ConnectedToMaster;
        redirectHops_ = 0;
        log::Warn("room service: a redirect to {}:{} was not followed", redirect.address(),
                  redirect.port());
        if (callback) callback(false, "The room service could not place the player.");
        return;
    }
    log::Info("room service: room {} lives on {}:{}", redirect.room_name(), redirect.address(),
              redirect.port());
    // Holds what must survive until the new node's login result. The operation is in neither
    // `pending_` nor `randomSearches_` now, so this is the one place its callback lives.
    Redirected next;
    next.roomName = redirect.room_name();
    next.callback = std::move(callback);
    // A search that has used up its retry travels on without one, which keeps a run of full rooms
    // from causing endless searches.
    if (search && search->retriesLeft > 0) next.retry = std::move(search);
    redirect_ = std::move(next);
    redirectPhase_ = RedirectPhase::Connecting;
    settings_.host = redirect.address();
    // The range check above makes this cast lossless.
    settings_.port = static_cast<std::uint16_t>(redirect.port());
    // The state stays Joining, so for the caller the move is part of the same operation.
    // `redirectHops_` is kept as well and counts across the retry of a search.
    Open();
}

void RoomClient::OnRedirectLogin(const wire::LoginResult& result) {
    redirectPhase_ = RedirectPhase::None;
    // Taken out and cleared before anything is called, so that FinishDisconnect does not answer
    // the same callback a second time.
    Redirected redirected = std::move(*redirect_);
    redirect_.reset();
    if (!result.ok()) {
        // The node refused the ticket and closes the connection; its cause ends it.
        serverCause_ = {DisconnectCause::CustomAuthenticationFailed, result.message()};
        if (redirected.callback) redirected.callback(false, result.message());
        if (onCustomAuthenticationFailed) onCustomAuthenticationFailed(result.message());
        return;
    }
    region_ = result.region();
    // Before the join, so that the name and properties are sent ahead of it.
    SendPlayer();
    wire::ClientEnvelope envelope;
    const std::uint32_t id = nextRequestId_++;
    envelope.set_request_id(id);
    envelope.mutable_join_room()->set_name(redirected.roomName);
    // Filed under the new join's id: the search's own id belonged to the previous connection, and
    // the failure to watch for is that of this join.
    if (redirected.retry) retries_[id] = std::move(*redirected.retry);
    StartOperation(Serialize(envelope), id, std::move(redirected.callback));
}

// The room data stays readable until the server confirms, but its messages are ignored from now
// on, since their handlers require Joined.
bool RoomClient::LeaveRoom(bool becomeInactive) {
    if (state_ != ClientState::Joined) return false;
    state_ = ClientState::Leaving;
    wire::ClientEnvelope envelope;
    envelope.mutable_leave_room()->set_become_inactive(becomeInactive);
    Send(Serialize(envelope));
    return true;
}

bool RoomClient::RaiseEvent(std::uint8_t code, const std::vector<std::uint8_t>& payload,
                            bool reliable) {
    if (state_ != ClientState::Joined) return false;
    // Checked here so that an oversized event costs a false result and not a frame. A payload of
    // exactly the limit is sent, and so is an empty one.
    if (payload.size() > settings_.maxEventPayload) return false;
    wire::ClientEnvelope envelope;
    auto* event = envelope.mutable_raise_event();
    event->set_code(code);
    event->set_payload(std::string(payload.begin(), payload.end()));
    event->set_reliable(reliable);
    Send(Serialize(envelope));
    return true;
}

const RoomPlayer* RoomClient::LocalPlayer() const {
    return PlayerByActor(localActor_);
}

// Null for an unknown number. The pointer is into `players_`, so it is good only until a player
// enters or leaves or the room changes.
const RoomPlayer* RoomClient::PlayerByActor(int actorNumber) const {
    auto it = std::find_if(players_.begin(), players_.end(), [actorNumber](const RoomPlayer& p) {
        return p.actorNumber == actorNumber;
    });
    return it == players_.end() ? nullptr : &*it;
}

RoomPlayer* RoomClient::MutablePlayer(int actorNumber) {
    // Casting const away is allowed because `players_` belongs to this non-const object; it saves
    // a second copy of the lookup.
    return const_cast<RoomPlayer*>(PlayerByActor(actorNumber));
}

void RoomClient::OnOpen(std::uint64_t generation) {
    if (generation != generation_) return;
    // The caller already counts as connected, so onConnected is not called again and the state
    // stays Joining. The login went out as the transport's first frame, leaving only its result to
    // wait for.
    if (redirectPhase_ == RedirectPhase::Connecting) {
        redirectPhase_ = RedirectPhase::Authenticating;
        log::Info("room service: connected to {}:{} for room {}", settings_.host, settings_.port,
                  redirect_->roomName);
        return;
    }
    // Disconnect may have been called after the opening was posted but before this ran.
    if (state_ != ClientState::Connecting) return;
    opened_ = true;
    state_ = ClientState::Authenticating;
    log::Info("room service: connected to {}:{}", settings_.host, settings_.port);
    if (onConnected) onConnected();
}

void RoomClient::OnMessage(std::uint64_t generation, const Incoming& message) {
    // The state checks in the cases below do the rest: a message that does not fit the current
    // state is dropped without an error.
    if (generation != generation_ || state_ == ClientState::Disconnected) return;
    const wire::ServerEnvelope& envelope = message.envelope;
    using E = wire::ServerEnvelope;
    switch (envelope.body_case()) {
        case E::kLoginResult: {
            const auto& result = envelope.login_result();
            // Has to come first: during a redirect the state is Joining, and the next check would
            // drop the result.
            if (redirectPhase_ == RedirectPhase::Authenticating) return OnRedirectLogin(result);
            if (state_ != ClientState::Authenticating) return;
            if (!result.ok()) {
                // The state is left as it is. The disconnect follows when the server closes, and
                // OnClosed then reports this cause.
                serverCause_ = {DisconnectCause::CustomAuthenticationFailed, result.message()};
                log::Warn("room service: {}", result.message());
                if (onCustomAuthenticationFailed) onCustomAuthenticationFailed(result.message());
                return;
            }
            state_ = ClientState::ConnectedToMaster;
            region_ = result.region();
            // Before the callback, which may well start joining a room at once; the server then
            // gets the player's name ahead of that request.
            SendPlayer();
            if (onConnectedToMaster) onConnectedToMaster();
            return;
        }
        case E::kRoomJoined: {
            if (state_ != ClientState::Joining) return;
            const auto& joined = envelope.room_joined();
            // Set before the players are converted below, since their isLocal depends on it.
            localActor_ = joined.actor_number();
            RoomInfo info;
            const auto& room = joined.room();
            info.name = room.name();
            // Capped rather than cut: 300 becomes 255, where the cast alone would give 44.
            info.maxPlayers = static_cast<std::uint8_t>(std::min(room.max_players(), 255u));
            info.isOpen = room.is_open();
            info.isVisible = room.is_visible();
            MergeFromWire(info.properties, room.custom_properties());
            info.lobbyProperties.assign(room.lobby_properties().begin(),
                                        room.lobby_properties().end());
            room_ = std::move(info);
            players_.clear();
            for (const auto& p : room.players()) players_.push_back(PlayerFromWire(p, localActor_));
            // Sorted by actor number, which the binary search for a newly entered player relies
            // on.
            std::sort(players_.begin(), players_.end(),
                      [](const RoomPlayer& a, const RoomPlayer& b) {
                          return a.actorNumber < b.actorNumber;
                      });
            state_ = ClientState::Joined;
            redirectHops_ = 0;
            randomSearches_.erase(envelope.request_id());
            retries_.erase(envelope.request_id());
            // Taken out of the map before it is called, because it may start, leave or end things
            // and so change the map. An unknown id yields an empty callback, and the erase removes
            // the entry this lookup made.
            auto callback = std::move(pending_[envelope.request_id()]);
            pending_.erase(envelope.request_id());
            if (callback) callback(true, room_->name);
            if (state_ != ClientState::Joined) return;  // the callback left or disconnected
            if (joined.created() && onCreatedRoom) onCreatedRoom();
            // The state is checked once more because onCreatedRoom may have left the room.
            if (state_ == ClientState::Joined && onJoinedRoom) onJoinedRoom();
            return;
        }
        case E::kOperationFailed: {
            auto it = pending_.find(envelope.request_id());
            // No operation is waiting under this id, for instance because it was answered before.
            if (it == pending_.end()) return;
            auto callback = std::move(it->second);
            pending_.erase(it);
            // extract removes the entry and hands it over in one step; the handle is empty for
            // operations that did not come from a redirected random search.
            auto retry = retries_.extract(envelope.request_id());
            const auto code = envelope.operation_failed().code();
            if (retry && (code == wire::ROOM_FULL || code == wire::ROOM_NOT_FOUND ||
                          code == wire::ROOM_CLOSED)) {
                // The room a random search was sent to filled (or ended) on the way there:
                // one more search, on the node we are on now.
                log::Info("room service: {} Searching again.",
                          envelope.operation_failed().message());
                RandomSearch again = std::move(retry.mapped());
                // The caller's callback moves on to the new search, so the first failure stays
                // hidden and the caller gets one answer in the end.
                again.retriesLeft = 0;
                SendRandomSearch(std::move(again), std::move(callback));
                return;
            }
            randomSearches_.erase(envelope.request_id());
            redirectHops_ = 0;
            // Set before the callback so that it can start another operation right away. The check
            // leaves a disconnect already in progress alone.
            if (state_ == ClientState::Joining) state_ = ClientState::ConnectedToMaster;
            if (callback) callback(false, envelope.operation_failed().message());
            return;
        }
        case E::kPlayerEntered: {
            if (state_ != ClientState::Joined) return;
            RoomPlayer player = PlayerFromWire(envelope.player_entered().player(), localActor_);
            // Finds the first player with a higher number, which keeps the list sorted: entering 2
            // among 1, 3 and 4 lands before 3.
            auto at = std::upper_bound(
                players_.begin(), players_.end(), player.actorNumber,
                [](int actor, const RoomPlayer& p) { return actor < p.actorNumber; });
            // The callback gets a copy because it may act on the client and change `players_`,
            // which would leave a reference dangling.
            const RoomPlayer copy = *players_.insert(at, std::move(player));
            if (onPlayerEnteredRoom) onPlayerEnteredRoom(copy);
            return;
        }
        case E::kPlayerLeft: {
            if (state_ != ClientState::Joined) return;
            const int actor = envelope.player_left().actor_number();
            auto it = std::find_if(players_.begin(), players_.end(),
                                   [actor](const RoomPlayer& p) { return p.actorNumber == actor; });
            if (it == players_.end()) return;
            // Copied before the erase, as the callback still needs the player's data.
            const RoomPlayer copy = *it;
            players_.erase(it);
            if (onPlayerLeftRoom) onPlayerLeftRoom(copy, envelope.player_left().inactive());
            return;
        }
        case E::kPlayerChanged: {
            if (state_ != ClientState::Joined) return;
            const auto& changed = envelope.player_changed();
            RoomPlayer* player = MutablePlayer(changed.actor_number());
            if (!player) return;
            // A missing name means it did not change, which differs from an empty name being set.
            if (changed.has_nickname()) player->nickname = changed.nickname();
            const PropertyTable delta = MergeFromWire(player->properties, changed.properties());
            const RoomPlayer copy = *player;
            if (onPlayerPropertiesUpdate) onPlayerPropertiesUpdate(copy, delta);
            return;
        }
        case E::kEventReceived: {
            if (state_ != ClientState::Joined) return;
            const auto& event = envelope.event_received();
            // Codes are 8-bit in the callback; a larger one is dropped because the cast would turn
            // 256 into 0, a different event.
            if (event.code() > 255) return;
            const std::vector<std::uint8_t> payload(event.payload().begin(), event.payload().end());
            if (onEvent)
                onEvent(static_cast<std::uint8_t>(event.code()), payload, event.sender_actor());
            return;
        }
        case E::kLeftRoom: {
            if (state_ != ClientState::Leaving) return;
            state_ = ClientState::ConnectedToMaster;
            // Cleared before the callback, so it sees a client that is out of the room and may
            // join another.
            room_.reset();
            players_.clear();
            localActor_ = 0;
            if (onLeftRoom) onLeftRoom();
            return;
        }
        case E::kClosing: {
            const auto& closing = envelope.closing();
            // Only noted here. The connection is still open, and OnClosed uses this cause when it
            // ends.
            serverCause_ = {CauseFromWire(closing.cause()), closing.reason()};
            log::Warn("room service: closing ({}): {}", ToString(serverCause_->first),
                      closing.reason());
            return;
        }
        case E::kRedirect: {
            if (state_ != ClientState::Joining) return;
            auto it = pending_.find(envelope.request_id());
            if (it == pending_.end()) return;
            auto callback = std::move(it->second);
            pending_.erase(it);
            // Has an entry only if this request was itself a random search.
            auto search = randomSearches_.extract(envelope.request_id());
            // A join that is redirected once more loses its right to search again, because its
            // entry goes here and `search` is empty for it.
            retries_.erase(envelope.request_id());
            FollowRedirect(envelope.redirect(), std::move(callback),
                           search ? std::optional<RandomSearch>(search.mapped()) : std::nullopt);
            return;
        }
        case E::kPong:
        case E::BODY_NOT_SET:
            return;
    }
}

void RoomClient::OnClosed(std::uint64_t generation, std::string transportError) {
    if (generation != generation_ || state_ == ClientState::Disconnected) return;
    DisconnectCause cause;
    std::string reason;
    // The order matters: after the client's own Disconnect, a cause sent by the server or a
    // transport error is just a side effect of closing. A cause named by the server in turn says
    // more than the bare end of the connection.
    if (clientRequested_) {
        cause = DisconnectCause::DisconnectByClientLogic;
        reason = "the client asked to disconnect";
    } else if (serverCause_) {
        cause = serverCause_->first;
        reason = serverCause_->second;
    } else if (!opened_) {
        cause = DisconnectCause::ExceptionOnConnect;
        reason = transportError;
    } else {
        cause = DisconnectCause::ConnectionLost;
        reason = transportError.empty() ? "the server closed the connection" : transportError;
    }
    FinishDisconnect(cause, reason);
}

void RoomClient::FinishDisconnect(DisconnectCause cause, const std::string& reason) {
    // Read before the room is cleared. It also holds while a leave is unconfirmed, so onLeftRoom
    // still comes for that room.
    const bool wasInRoom = room_.has_value();
    // All state is reset before the first callback, so that a callback finds the client
    // disconnected and may call Connect.
    state_ = ClientState::Disconnected;
    room_.reset();
    players_.clear();
    localActor_ = 0;
    // Moved into a local map, so a callback that starts something new does not change the map
    // being walked.
    auto pending = std::move(pending_);
    pending_.clear();
    randomSearches_.clear();
    retries_.clear();
    redirectHops_ = 0;
    redirectPhase_ = RedirectPhase::None;
    // An operation in the middle of a redirect is no longer in `pending_`, so it is added here to
    // get its failure like the others.
    if (redirect_) pending[0] = std::move(redirect_->callback);  // request ids start at 1
    redirect_.reset();
    log::Info("room service: disconnected ({}): {}", ToString(cause), reason);
    for (auto& [id, callback] : pending) {
        if (callback) callback(false, "Disconnected: " + reason);
    }
    // The order for the user is: failed operations, then leaving the room, then the disconnect.
    if (wasInRoom && onLeftRoom) onLeftRoom();
    if (onDisconnected) onDisconnected(cause, reason);
}

}  // namespace engine::roomclient
