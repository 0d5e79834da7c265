/*
 * Runs one WebSocket connection on a background thread and lets a test drive it with blocking
 * calls. Outgoing frames are posted to that thread, queued and written one at a time; incoming
 * batches are split into envelopes and appended to a log under a mutex. The waiting methods sleep
 * on a condition variable and search that log whenever something arrives or the connection ends.
 * The constructor connects and handshakes before the thread starts, and the destructor joins the
 * thread before the shared state is freed. The free functions build the messages to send, or fetch
 * a page over plain HTTP.
 */
#include "tests/services/rooms/WireClient.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <deque>
#include <stdexcept>
#include <thread>

#include "services/rooms/Ticket.h"

namespace quorlan::rooms::testing {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Only stops a broken test from hanging; what a test waits for comes much sooner.
constexpr auto kWait = std::chrono::seconds(20);

// The queue, `writing` and `reading` belong to the I/O thread and need no lock. The log, `cursor`,
// `closed`, `closeCode` and `pings` are shared with the test's thread and are touched under
// `mutex`.
struct WireClient::Impl {
    net::io_context ioc;
    websocket::stream<beast::tcp_stream> ws{ioc};
    beast::flat_buffer buffer;
    // Payload and binary flag of each frame. The front entry stays until its write completes,
    // because the write refers to its bytes without copying them.
    std::deque<std::pair<std::string, bool>> outgoing;
    bool writing = false;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<wire::ServerEnvelope> received;
    // Index of the next envelope WaitFor will look at; it never passes received.size().
    std::size_t cursor = 0;
    bool closed = false;
    // Stays 0 when the connection ended without a close frame from the server.
    std::uint16_t closeCode = 0;
    int pings = 0;  // pings from the server (answered by the WebSocket layer while reading)

    bool paused = false;
    // Keeps the I/O thread alive while reading is paused and nothing else is pending.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work{
        ioc.get_executor()};
    bool reading = false;  // a read is pending (touched on the I/O thread only)

    // Each completed read starts the next, until an error or a pause ends the chain. It must not
    // lock `mutex` itself: the completion handler calls it while already holding that lock.
    void Read() {
        if (paused) return;
        reading = true;
        ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
            reading = false;
            std::lock_guard lock(mutex);
            if (ec) {
                closed = true;
                closeCode = static_cast<std::uint16_t>(ws.reason().code);
                changed.notify_all();
                return;
            }
            wire::ServerBatch batch;
            const auto data = buffer.cdata();
            batch.ParseFromArray(data.data(), static_cast<int>(data.size()));
            // async_read appends to the buffer, so bytes left here would be parsed again in front
            // of the next message.
            buffer.consume(buffer.size());
            for (auto& envelope : *batch.mutable_envelopes())
                received.push_back(std::move(envelope));
            changed.notify_all();
            if (!paused) Read();
        });
    }

    // Called after each enqueue and after each finished write, so frames leave in order with one
    // write pending, as Beast requires. With three frames queued during a write, the extra calls
    // return at once and each completion sends the next.
    void Pump() {
        if (writing || outgoing.empty()) return;
        writing = true;
        // The frame type is a setting of the stream, so it is set again before each write; text
        // and binary frames can be mixed in the queue.
        ws.binary(outgoing.front().second);
        ws.async_write(net::buffer(outgoing.front().first), [this](beast::error_code, std::size_t) {
            writing = false;
            outgoing.pop_front();
            Pump();
        });
    }
};

// Everything up to the handshake is synchronous and throws on failure, so a constructed client is
// connected.
WireClient::WireClient(std::uint16_t port, int receiveBuffer, const std::string& from)
    : impl_(std::make_unique<Impl>()) {
    tcp::resolver resolver(impl_->ioc);
    auto& socket = beast::get_lowest_layer(impl_->ws).socket();
    // Opened by hand so that the options below apply before connecting: TCP settles its window
    // scaling during the connection handshake, and bind must precede connect. Port 0 in the bind
    // lets the system choose one.
    socket.open(tcp::v4());
    if (receiveBuffer > 0) socket.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
    if (!from.empty()) socket.bind(tcp::endpoint(net::ip::make_address(from), 0));
    socket.connect(*resolver.resolve("127.0.0.1", std::to_string(port)).begin());
    beast::get_lowest_layer(impl_->ws).socket().set_option(tcp::no_delay(true));
    impl_->ws.handshake("127.0.0.1", "/");
    // Beast calls this from inside a read, so pings are counted only while reading goes on. It is
    // installed before the first Read so that no early ping is missed.
    impl_->ws.control_callback(
        [impl = impl_.get()](websocket::frame_type kind, beast::string_view) {
            if (kind != websocket::frame_type::ping) return;
            std::lock_guard lock(impl->mutex);
            ++impl->pings;
            impl->changed.notify_all();
        });
    impl_->ws.binary(true);
    impl_->Read();
    impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

// Closing the socket makes a pending read finish with an error, and dropping the work guard lets
// run() return even when reading is paused. No close frame is sent. The join must come before Impl
// is destroyed, since the handlers use it.
WireClient::~WireClient() {
    net::post(impl_->ioc, [this] {
        beast::error_code ignored;
        beast::get_lowest_layer(impl_->ws).socket().close(ignored);
        impl_->work.reset();
    });
    impl_->thread.join();
}

// A read already pending is not cancelled, so one more batch can still arrive after this returns.
void WireClient::PauseReading() {
    std::lock_guard lock(impl_->mutex);
    impl_->paused = true;
}

void WireClient::ResumeReading() {
    net::post(impl_->ioc, [this] {
        {
            std::lock_guard lock(impl_->mutex);
            impl_->paused = false;
        }
        // A lagging client's tiny window would make the backlog crawl in; a normal one
        // takes it in at once.
        beast::error_code ignored;
        beast::get_lowest_layer(impl_->ws).socket().set_option(
            net::socket_base::receive_buffer_size(1 << 20), ignored);
        // The read from before the pause may still be pending, and Beast allows only one at a
        // time.
        if (!impl_->reading) impl_->Read();
    });
}

void WireClient::Send(const wire::ClientEnvelope& envelope) {
    std::string bytes;
    envelope.SerializeToString(&bytes);
    SendRaw(bytes, true);
}

// Returns before anything is written. The bytes are copied into the task because the caller's
// string may be gone when it runs.
void WireClient::SendRaw(const std::string& bytes, bool binary) {
    net::post(impl_->ioc, [this, bytes, binary] {
        impl_->outgoing.emplace_back(bytes, binary);
        impl_->Pump();
    });
}

// Skipped envelopes are consumed too: after a login result, a pong and a room join, waiting for
// the join leaves the cursor at 3, and the pong is found again only after Rewind. The log is
// searched before `closed` is checked, so envelopes that came before the end are still returned.
std::optional<wire::ServerEnvelope> WireClient::WaitFor(wire::ServerEnvelope::BodyCase body) {
    std::unique_lock lock(impl_->mutex);
    // One deadline for the whole call, so a stream of unrelated envelopes cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (true) {
        while (impl_->cursor < impl_->received.size()) {
            const auto& envelope = impl_->received[impl_->cursor++];
            if (envelope.body_case() == body) return envelope;
        }
        if (impl_->closed) return std::nullopt;
        if (impl_->changed.wait_until(lock, deadline) == std::cv_status::timeout)
            return std::nullopt;
    }
}

// Searches the whole log on each wake-up and leaves the cursor alone. The first match wins, so a
// test needs a fresh id for each request. Empty on timeout, or when the connection ends
// unanswered.
std::optional<wire::ServerEnvelope> WireClient::WaitForAnswer(std::uint32_t requestId) {
    std::unique_lock lock(impl_->mutex);
    std::optional<wire::ServerEnvelope> answer;
    impl_->changed.wait_for(lock, kWait, [&] {
        for (const auto& e : impl_->received) {
            if (e.request_id() == requestId && (e.has_room_joined() || e.has_operation_failed())) {
                answer = e;
                return true;
            }
        }
        return impl_->closed;
    });
    return answer;
}

void WireClient::Rewind() {
    std::lock_guard lock(impl_->mutex);
    impl_->cursor = 0;
}

bool WireClient::WaitClosed() {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, kWait, [this] { return impl_->closed; });
}

bool WireClient::WaitForPings(int count) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, kWait, [&] {
        // A close ends the wait early; the count is then checked again, so enough pings followed
        // by a close still give true.
        return impl_->pings >= count || impl_->closed;
    }) && impl_->pings >= count;
}

bool WireClient::Closed() {
    std::lock_guard lock(impl_->mutex);
    return impl_->closed;
}

std::uint16_t WireClient::CloseCode() {
    std::lock_guard lock(impl_->mutex);
    return impl_->closeCode;
}

std::vector<wire::ServerEnvelope> WireClient::Received() {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

bool WireClient::Ping() {
    // Shared by all clients in the process, so an earlier ping's pong is not taken for this one.
    static std::uint64_t nonce = 1;
    const std::uint64_t mine = nonce++;
    wire::ClientEnvelope ping;
    ping.mutable_ping()->set_nonce(mine);
    Send(ping);
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, kWait, [&] {
        for (const auto& e : impl_->received) {
            if (e.has_pong() && e.pong().nonce() == mine) return true;
        }
        return impl_->closed;
    }) && !impl_->closed;
}

// Goes through WaitFor, so the cursor ends up just past the login result. No result counts as a
// refusal.
bool WireClient::Login(const std::string& userId, const std::string& secret,
                       const std::string& version) {
    Send(LoginEnvelope(userId, SignTicket(secret, userId, kTicketTime), version));
    auto result = WaitFor(wire::ServerEnvelope::kLoginResult);
    return result && result->login_result().ok();
}

// Uses its own io_context with blocking calls, so it needs no thread. Connect and write errors
// throw, while a read error does not.
std::pair<int, std::string> HttpGet(std::uint16_t port, const std::string& target) {
    namespace http = beast::http;
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    tcp::resolver resolver(ioc);
    stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    beast::error_code ec;
    http::read(stream, buffer, response, ec);
    return {static_cast<int>(response.result_int()), response.body()};
}

wire::PropertyValue U8(std::uint32_t v) {
    wire::PropertyValue p;
    p.set_u8(v);
    return p;
}

wire::PropertyValue I32(std::int32_t v) {
    wire::PropertyValue p;
    p.set_i32(v);
    return p;
}

wire::ClientEnvelope LoginEnvelope(const std::string& userId, const std::string& ticket,
                                   const std::string& version) {
    wire::ClientEnvelope e;
    auto* login = e.mutable_login();
    login->set_game_version(version);
    login->set_auth_type("custom");
    (*login->mutable_auth_parameters())["UserId"] = userId;
    (*login->mutable_auth_parameters())["Ticket"] = ticket;
    login->set_user_id(userId);
    login->set_region("asia");
    return e;
}

// The player count goes in twice, as the room's limit and as a property. The property names and
// value types match those JoinRandom asks for, so change both together.
wire::RoomOptions GameOptions(std::uint32_t players, std::int32_t mode, bool visible) {
    wire::RoomOptions o;
    o.set_is_visible(visible);
    o.set_is_open(true);
    o.set_max_players(players);
    o.set_publish_user_id(true);
    (*o.mutable_custom_properties())["numberOfPlayers"] = U8(players);
    (*o.mutable_custom_properties())["gameMode"] = I32(mode);
    o.add_lobby_properties("numberOfPlayers");
    o.add_lobby_properties("gameMode");
    return o;
}

// The id is what WaitForAnswer looks for in the reply.
wire::ClientEnvelope Create(std::uint32_t id, const std::string& name, const wire::RoomOptions& o) {
    wire::ClientEnvelope e;
    e.set_request_id(id);
    e.mutable_create_room()->set_name(name);
    *e.mutable_create_room()->mutable_options() = o;
    return e;
}

wire::ClientEnvelope Join(std::uint32_t id, const std::string& name) {
    wire::ClientEnvelope e;
    e.set_request_id(id);
    e.mutable_join_room()->set_name(name);
    return e;
}

wire::ClientEnvelope JoinOrCreate(std::uint32_t id, const std::string& name,
                                  const wire::RoomOptions& o) {
    wire::ClientEnvelope e;
    e.set_request_id(id);
    e.mutable_join_or_create_room()->set_name(name);
    *e.mutable_join_or_create_room()->mutable_options() = o;
    return e;
}

wire::ClientEnvelope JoinRandom(std::uint32_t id, std::uint32_t players, std::int32_t mode) {
    wire::ClientEnvelope e;
    e.set_request_id(id);
    auto* r = e.mutable_join_random_room();
    r->set_max_players(players);
    (*r->mutable_expected_properties())["numberOfPlayers"] = U8(players);
    (*r->mutable_expected_properties())["gameMode"] = I32(mode);
    return e;
}

// Carries no request id, so WaitForAnswer cannot be used for it.
wire::ClientEnvelope Event(std::uint32_t code, const std::string& payload, bool reliable) {
    wire::ClientEnvelope e;
    e.mutable_raise_event()->set_code(code);
    e.mutable_raise_event()->set_payload(payload);
    e.mutable_raise_event()->set_reliable(reliable);
    return e;
}

wire::ClientEnvelope Leave(bool inactive) {
    wire::ClientEnvelope e;
    e.mutable_leave_room()->set_become_inactive(inactive);
    return e;
}

}  // namespace quorlan::rooms::testing
