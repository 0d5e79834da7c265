// Load generator for the room service, with the same workload run against a Colyseus relay
// room in the same run: K rooms x 4 clients, each client sending 10-byte reliable events
// (8-byte monotonic send time + 2 bytes) at F per second to its room, the sends of the clients
// spread over each period. The server under test runs as a separate process on one thread,
// pinned to one core, with the load generator on the other cores. For each server it measures:
//   - saturation: the highest offered rate at which p99 latency stays under 10 ms and (almost)
//     everything offered is delivered, found by doubling the rate to bracket it and then
//     bisecting the bracket; it reports the delivered events/s and the p99 there, beside the
//     peak delivered rate of any step (whatever its latency),
//   - p50/p99 send-to-receive latency at 30,000 delivered events per second,
//   - server memory per idle connection (anonymous resident growth / connections, in rooms),
//   - joins per second (from nothing to in a room: connect, log in, join-or-create),
// and prints each figure with the ratio between the two. `--runs N` repeats the pair of
// measurements N times, alternating the servers, and prints the medians.
//
// Both servers are driven by the same search (`Measure`): ours by the load generator in this
// process, Colyseus by `colyseus/load.mjs`, which runs one step per request read from its
// standard input and answers with one JSON line.
//
// `--nodes N` compares N quorlan-rooms nodes on one Redis room directory, each on one thread
// pinned to a core of its own, with one node on one core, in the same run: the same search on
// the same rooms (each room's clients connect to the node that holds it, as a redirect sends
// them), and the matchmaking rate: players connecting round robin over the nodes, finding
// each other by random search (following the redirects) or opening a room, seated per second.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <variant>

#include "bench/common/ProcessStats.h"
#include "rooms.pb.h"
#include "services/rooms/Ticket.h"

extern char** environ;

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace wire = ::quorlan::rooms::v1;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// A step passes while its p99 stays under this and it delivers this share of what was offered.
constexpr double kSaturationP99Us = 10'000;
constexpr double kDeliveredShare = 0.97;
// Deliveries per event: every event goes to the three other members of its room.
constexpr double kFanOut = 3;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

std::uint16_t FreePort() {
    net::io_context ioc;
    tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

// The process's anonymous resident memory (heap, stacks, anonymous maps). The whole resident
// size would also count the pages of code and libraries that the first logins and joins touch,
// once for the whole process, as if each connection had paid a share of them.
long ResidentBytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8)) * 1024;
    }
    return 0;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Where the servers and the load generators run: the servers on `server`, the load on `load`
// (taskset lists, empty when pinning is off).
struct Cpus {
    std::string server;
    std::string load;
};

std::vector<std::string> Pinned(const std::string& cpus, std::vector<std::string> argv) {
    if (cpus.empty()) return argv;
    argv.insert(argv.begin(), {"taskset", "-c", cpus});
    return argv;
}

// Parses a taskset list ("0-3,7") into CPU numbers.
std::vector<int> ParseCpuList(const std::string& text) {
    std::vector<int> cpus;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const auto dash = item.find('-');
        const int from = std::stoi(item.substr(0, dash));
        const int to = dash == std::string::npos ? from : std::stoi(item.substr(dash + 1));
        for (int c = from; c <= to; ++c) cpus.push_back(c);
    }
    return cpus;
}

// A child process; with `pipes`, its standard input and output are connected to `in`/`out`.
struct Child {
    pid_t pid = 0;
    FILE* in = nullptr;   // what we write to the child
    FILE* out = nullptr;  // what we read from the child
};

Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            bool pipes = false) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // `extraEnv` entries take the place of inherited ones of the same name.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::none_of(extraEnv.begin(), extraEnv.end(),
                         [&](const std::string& x) { return nameOf(x) == nameOf(entry); })) {
            envStore.push_back(entry);
        }
    }
    for (const auto& e : extraEnv) envStore.push_back(e);
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);
    Child child;
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipes) {
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return child;
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    }
    const int failed =
        posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipes) {
        close(toChild[0]);
        close(fromChild[1]);
        if (failed == 0) {
            child.in = fdopen(toChild[1], "w");
            child.out = fdopen(fromChild[0], "r");
        } else {
            close(toChild[1]);
            close(fromChild[0]);
        }
    }
    if (failed != 0) child.pid = 0;
    return child;
}

void Stop(Child& child) {
    if (child.in) fclose(child.in);
    if (child.pid > 0) {
        kill(child.pid, SIGTERM);
        int status = 0;
        waitpid(child.pid, &status, 0);
    }
    if (child.out) fclose(child.out);
    child = {};
}

// A throwaway certificate authority and a server certificate for 127.0.0.1, for the TLS
// runs: `kind` is "ecdsa" (P-256, as the development certificates) or "rsa" (2048 bits).
struct Tls {
    std::filesystem::path dir;
    std::filesystem::path ca() const { return dir / "ca.pem"; }
    std::filesystem::path cert() const { return dir / "server.pem"; }
    std::filesystem::path key() const { return dir / "server.key"; }
};

std::optional<Tls> MakeCertificates(const std::string& kind) {
    Tls tls{std::filesystem::temp_directory_path() /
            ("quorlan-rooms-bench-tls-" + std::to_string(getpid()))};
    std::filesystem::create_directories(tls.dir);
    const std::string newKey =
        kind == "rsa" ? "-newkey rsa:2048" : "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1";
    const std::string d = "'" + tls.dir.string() + "'";
    {
        std::ofstream ext(tls.dir / "server.ext");
        ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    }
    const std::string commands =
        "openssl req -x509 " + newKey + " -nodes -keyout " + d + "/ca.key -out " + d +
        "/ca.pem -days 2 -subj '/CN=bench CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign >/dev/null 2>&1 && "
        "openssl req -new " +
        newKey + " -nodes -keyout " + d + "/server.key -out " + d +
        "/server.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 && "
        "openssl x509 -req -in " +
        d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -out " + d +
        "/server.pem -days 2 -extfile " + d + "/server.ext >/dev/null 2>&1";
    if (std::system(commands.c_str()) != 0) {
        std::cerr << "openssl could not make the bench certificates\n";
        std::filesystem::remove_all(tls.dir);
        return std::nullopt;
    }
    return tls;
}

bool WaitListening(std::uint16_t port) {
    for (int i = 0; i < 500; ++i) {
        net::io_context ioc;
        tcp::socket s(ioc);
        beast::error_code ec;
        s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        if (!ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The value of one line of the server's /metrics, or -1.
double ScrapeMetric(std::uint16_t port, const std::string& name) {
    namespace http = beast::http;
    try {
        net::io_context ioc;
        beast::tcp_stream stream(ioc);
        stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        http::request<http::empty_body> request(http::verb::get, "/metrics", 11);
        request.set(http::field::host, "127.0.0.1");
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        const std::string& body = response.body();
        const auto at = body.find("\n" + name + " ");
        if (at == std::string::npos) return -1;
        return std::stod(body.substr(at + name.size() + 2));
    } catch (const std::exception&) {
        return -1;
    }
}

// ---------------------------------------------------------------------------------------------
// Latency histogram: 10 us buckets up to 10 ms, then 1 ms buckets up to 1 s. The Colyseus load
// generator keeps the same one.

constexpr std::size_t kFine = 1000, kCoarse = 990;
std::size_t Bucket(std::int64_t micros) {
    if (micros < 0) return 0;
    if (micros < static_cast<std::int64_t>(kFine) * 10)
        return static_cast<std::size_t>(micros / 10);
    return kFine + std::min(static_cast<std::size_t>(micros / 1000) - 10, kCoarse - 1);
}
double Quantile(const std::vector<std::uint64_t>& hist, double q) {
    std::uint64_t total = 0;
    for (auto v : hist) total += v;
    if (total == 0) return 0;
    const auto wanted = static_cast<std::uint64_t>(q * static_cast<double>(total) + 0.5);
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < hist.size(); ++i) {
        seen += hist[i];
        if (seen >= wanted && seen > 0) {
            return static_cast<double>(i < kFine ? (i + 1) * 10 : (i - kFine + 11) * 1000);
        }
    }
    return static_cast<double>((kCoarse + 10) * 1000);
}

// One measured step of a load: a per-client send rate held for a while.
struct Step {
    double rate = 0;  // events per second per client
    double offered = 0;
    double delivered = 0;
    double p50 = 0, p99 = 0;
    double eventsPerWrite = 0;  // ours only
};

bool Passes(const Step& s) {
    return s.p99 < kSaturationP99Us && s.delivered >= kDeliveredShare * s.offered;
}

// A population of clients in rooms on one server, able to run steps.
class Load {
 public:
    virtual ~Load() = default;
    // Sends at `rate` per client for `lead` unmeasured seconds, then `seconds` measured ones,
    // and waits until what is still on its way has arrived.
    virtual Step Run(double rate, double seconds, double lead) = 0;

    std::size_t clients = 0;
    double joinsPerSecond = 0;
    double serverCpuPerJoinUs = 0;  // the server's CPU time over the joins, per join
    double bytesPerIdleConnection = 0;
    // Over TLS with --resume: as many joins again, each offering a session of the first.
    double resumedJoinsPerSecond = 0;
    double resumedCpuPerJoinUs = 0;
    double resumedShare = 0;  // of those joins, the share the server resumed
};

// ---------------------------------------------------------------------------------------------
// Our load generator: many WebSocket clients spread over a few threads.

struct Worker;

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

struct Client : std::enable_shared_from_this<Client> {
    // Over TLS when the worker has a client context.
    Client(Worker& w, net::io_context& ioc, std::string user, std::string room);

    void Start(std::uint16_t port, const std::string& secret);
    void Send(std::string bytes) {
        out.push_back(std::move(bytes));
        Pump();
    }
    void Pump() {
        if (writing || out.empty()) return;
        writing = true;
        std::visit(
            [&](auto& s) {
                s.async_write(net::buffer(out.front()),
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  self->writing = false;
                                  if (ec) return;
                                  self->out.pop_front();
                                  self->Pump();
                              });
            },
            ws);
    }
    void Upgrade();
    void Read();
    void OnRead(beast::error_code ec);
    void CloseSocket() {
        beast::error_code ignored;
        std::visit([&](auto& s) { beast::get_lowest_layer(s).socket().close(ignored); }, ws);
    }

    // The room operation this client runs once logged in.
    std::string Operation();

    Worker& worker;
    std::variant<PlainSocket, TlsSocket> ws;
    beast::flat_buffer buffer;
    wire::ServerBatch batch;
    std::deque<std::string> out;
    bool writing = false;
    std::string userId;
    std::string roomName;
    std::string secret;
    std::uint64_t sent = 0;
    double phase = 0;       // spreads the clients' sends over each period, as real players are
    std::size_t index = 0;  // in its worker's clients
    bool random = false;    // finds its room by random search, opening one on a miss
    std::string joinName;   // a room a redirect named, joined by name
    std::uint32_t requests = 0;
    std::int64_t startedNs = 0;  // when the player's first connection began
};

struct Worker {
    net::io_context ioc;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work{
        ioc.get_executor()};
    std::thread thread{[this] { ioc.run(); }};
    std::vector<std::shared_ptr<Client>> clients;
    std::atomic<std::size_t>* joined = nullptr;
    std::atomic<std::int64_t>* lastJoinNs = nullptr;
    std::atomic<std::size_t>* redirects = nullptr;
    std::vector<std::int64_t> seatNs;  // each player's time from first connect to RoomJoined
    net::ssl::context* tls = nullptr;  // the clients' TLS context; none: plain WebSockets
    std::atomic<std::size_t>* resumed = nullptr;  // TLS handshakes that resumed a session

    // The node a client reached sent it to another: a new connection there takes its place.
    void Redirect(Client& from, const wire::Redirect& to);
    // When the last event arrived, measured or not; read by the main thread to see the drain.
    std::atomic<std::int64_t> lastEventNs{0};

    // Step state, touched on this worker's thread only.
    double rate = 0;
    std::int64_t startNs = 0, measureFromNs = 0, endNs = 0;
    std::uint64_t received = 0;
    std::vector<std::uint64_t> hist = std::vector<std::uint64_t>(kFine + kCoarse);
    net::steady_timer ticker{ioc};

    void OnEvent(const wire::EventReceived& e) {
        const std::int64_t now = NowNs();
        lastEventNs.store(now, std::memory_order_relaxed);
        if (now < measureFromNs || now > endNs || e.payload().size() < 8) return;
        std::int64_t sentNs = 0;
        std::memcpy(&sentNs, e.payload().data(), 8);
        ++received;
        ++hist[Bucket((now - sentNs) / 1000)];
    }

    void Tick() {
        const std::int64_t now = NowNs();
        if (now >= endNs) return;
        const double elapsed = static_cast<double>(now - startNs) / 1e9;
        wire::ClientEnvelope envelope;
        auto* event = envelope.mutable_raise_event();
        event->set_code(6);
        event->set_reliable(true);
        std::string payload(10, '\0');
        for (auto& c : clients) {
            const auto owed = static_cast<std::uint64_t>(rate * elapsed + c->phase);
            while (c->sent < owed) {
                const std::int64_t t = NowNs();
                std::memcpy(payload.data(), &t, 8);
                event->set_payload(payload);
                std::string bytes;
                envelope.SerializeToString(&bytes);
                c->Send(std::move(bytes));
                ++c->sent;
            }
        }
        ticker.expires_after(std::chrono::milliseconds(1));
        ticker.async_wait([this](beast::error_code ec) {
            if (!ec) Tick();
        });
    }

    ~Worker() {
        work.reset();
        ioc.stop();
        thread.join();
    }
};

Client::Client(Worker& w, net::io_context& ioc, std::string user, std::string room)
    : worker(w),
      ws(w.tls ? std::variant<PlainSocket, TlsSocket>(std::in_place_type<TlsSocket>, ioc, *w.tls)
               : std::variant<PlainSocket, TlsSocket>(std::in_place_type<PlainSocket>, ioc)),
      userId(std::move(user)),
      roomName(std::move(room)) {
    if (auto* t = std::get_if<TlsSocket>(&ws)) {
        t->next_layer().set_verify_callback(net::ssl::host_name_verification("127.0.0.1"));
    }
}

void Client::Start(std::uint16_t port, const std::string& key) {
    secret = key;
    if (startedNs == 0) startedNs = NowNs();
    std::visit(
        [&](auto& s) {
            beast::get_lowest_layer(s).async_connect(
                tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
                [self = shared_from_this()](beast::error_code ec) {
                    if (ec) {
                        std::cerr << "connect failed: " << ec.message() << "\n";
                        return;
                    }
                    auto* t = std::get_if<TlsSocket>(&self->ws);
                    if (!t) return self->Upgrade();
                    beast::get_lowest_layer(*t).socket().set_option(tcp::no_delay(true));
                    t->next_layer().async_handshake(
                        net::ssl::stream_base::client, [self, t](beast::error_code tec) {
                            if (tec) {
                                std::cerr << "TLS handshake failed: " << tec.message() << "\n";
                                return;
                            }
                            if (SSL_session_reused(t->next_layer().native_handle()) &&
                                self->worker.resumed) {
                                self->worker.resumed->fetch_add(1);
                            }
                            self->Upgrade();
                        });
                });
        },
        ws);
}

void Client::Upgrade() {
    std::visit(
        [&](auto& s) {
            beast::get_lowest_layer(s).socket().set_option(tcp::no_delay(true));
            s.binary(true);
            s.async_handshake("127.0.0.1", "/", [self = shared_from_this()](beast::error_code hec) {
                if (hec) {
                    std::cerr << "handshake failed: " << hec.message() << "\n";
                    return;
                }
                wire::ClientEnvelope login;
                auto* l = login.mutable_login();
                l->set_game_version("bench");
                l->set_auth_type("custom");
                l->set_user_id(self->userId);
                (*l->mutable_auth_parameters())["UserId"] = self->userId;
                (*l->mutable_auth_parameters())["Ticket"] = quorlan::rooms::SignTicket(
                    self->secret, self->userId,
                    std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
                self->Send(login.SerializeAsString());
                self->Send(self->Operation());
                self->Read();
            });
        },
        ws);
}

std::string Client::Operation() {
    wire::ClientEnvelope op;
    op.set_request_id(++requests);
    if (!joinName.empty()) {
        op.mutable_join_room()->set_name(joinName);
    } else if (random) {
        auto* search = op.mutable_join_random_room();
        search->set_max_players(4);
        (*search->mutable_expected_properties())["m"].set_u8(4);
    } else {
        op.mutable_join_or_create_room()->set_name(roomName);
        auto* o = op.mutable_join_or_create_room()->mutable_options();
        o->set_max_players(4);
        o->set_is_open(true);
        o->set_is_visible(true);
        o->set_publish_user_id(true);
    }
    return op.SerializeAsString();
}

void Worker::Redirect(Client& from, const wire::Redirect& to) {
    auto next = std::make_shared<Client>(*this, ioc, from.userId, from.roomName);
    next->random = from.random;
    next->joinName = to.room_name();
    next->index = from.index;
    next->phase = from.phase;
    next->startedNs = from.startedNs;
    clients[from.index] = next;
    redirects->fetch_add(1);
    from.CloseSocket();
    next->Start(static_cast<std::uint16_t>(to.port()), from.secret);
}

void Client::Read() {
    std::visit(
        [&](auto& s) {
            s.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                self->OnRead(ec);
            });
        },
        ws);
}

void Client::OnRead(beast::error_code ec) {
    auto self = shared_from_this();
    {
        if (ec) return;
        const auto data = self->buffer.cdata();
        self->batch.ParseFromArray(data.data(), static_cast<int>(data.size()));
        self->buffer.consume(self->buffer.size());
        for (const auto& e : self->batch.envelopes()) {
            if (e.has_event_received()) {
                self->worker.OnEvent(e.event_received());
            } else if (e.has_room_joined()) {
                const std::int64_t now = NowNs();
                self->worker.seatNs.push_back(now - self->startedNs);
                self->worker.joined->fetch_add(1);
                self->worker.lastJoinNs->store(now);
            } else if (e.has_redirect()) {
                return self->worker.Redirect(*self, e.redirect());
            } else if (e.has_closing()) {
                std::cerr << "server closed a client: " << e.closing().reason() << "\n";
            } else if (e.has_operation_failed() && self->random) {
                // A miss opens a room the next searches find; a room that filled on the way
                // sends the search on.
                self->joinName.clear();
                wire::ClientEnvelope op;
                if (e.operation_failed().code() == wire::NO_MATCH_FOUND) {
                    op.set_request_id(++self->requests);
                    auto* create = op.mutable_create_room();
                    create->set_name("mm-" + self->userId);
                    auto* o = create->mutable_options();
                    o->set_max_players(4);
                    o->set_is_open(true);
                    o->set_is_visible(true);
                    (*o->mutable_custom_properties())["m"].set_u8(4);
                    o->add_lobby_properties("m");
                    self->Send(op.SerializeAsString());
                } else {
                    self->Send(self->Operation());
                }
            } else if (e.has_operation_failed()) {
                std::cerr << "join failed: " << e.operation_failed().message() << "\n";
            }
        }
        self->Read();
    }
}

template <typename Fn>
void OnEachWorker(std::vector<std::unique_ptr<Worker>>& workers, Fn fn) {
    std::atomic<std::size_t> done{0};
    std::mutex serial;  // the callers' lambdas gather into shared totals
    for (auto& w : workers) {
        net::post(w->ioc, [&, wp = w.get()] {
            {
                std::lock_guard lock(serial);
                fn(*wp);
            }
            done.fetch_add(1);
        });
    }
    while (done.load() < workers.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// quorlan-rooms on one thread, pinned, and our clients in rooms on it.
// quorlan-rooms nodes on one thread each, pinned in turn to the CPUs of `cpus.server`: one
// alone, or several sharing the room directory at `redisUrl`.
struct Nodes {
    Nodes(const std::string& binary, const Cpus& cpus, std::size_t count,
          const std::string& redisUrl, const Tls* tls = nullptr) {
        std::random_device random;
        secret = "bench-" + std::to_string(random()) + std::to_string(random());
        const auto serverCpus =
            cpus.server.empty() ? std::vector<int>{} : ParseCpuList(cpus.server);
        for (std::size_t n = 0; n < count; ++n) {
            const std::uint16_t port = FreePort();
            const auto config = std::filesystem::temp_directory_path() /
                                ("quorlan-rooms-bench-" + std::to_string(getpid()) + "-" +
                                 std::to_string(n) + ".toml");
            {
                std::ofstream out(config);
                out << "address = \"127.0.0.1\"\nport = " << port
                    << "\nthreads = 1\nlog_level = \"warn\"\n";
                if (tls) {
                    out << "cert_file = \"" << tls->cert().string() << "\"\nkey_file = \""
                        << tls->key().string() << "\"\n";
                } else {
                    out << "dev_plain_ws = true\n";
                }
                out << "max_connections = 1000000\nmax_rooms = 1000000\n"
                       // Every client comes from 127.0.0.1, thousands logging in at once.
                       "max_pending_logins = 1000000\nmax_pending_per_address = 1000000\n"
                       "events_per_second = 1000000000.0\nevents_burst = 1000000000.0\n"
                       "operations_per_second = 1000000000.0\noperations_burst = 1000000000.0\n"
                       "send_queue_bytes = 67108864\nempty_room_ttl_ms = 60000\n";
                if (!redisUrl.empty()) {
                    out << "redis_url = \"" << redisUrl << "\"\nnode_id = \"bench" << n
                        << "\"\nadvertised_address = \"127.0.0.1\"\n";
                }
            }
            const std::string cpu =
                serverCpus.empty() ? "" : std::to_string(serverCpus[n % serverCpus.size()]);
            servers.push_back(Spawn(Pinned(cpu, {binary, "--config", config.string()}),
                                    {"QUORLAN_ROOMS_TICKET_SECRET=" + secret}));
            ports.push_back(port);
            configs.push_back(config);
        }
        for (std::size_t n = 0; n < count; ++n) {
            if (servers[n].pid == 0 || !WaitListening(ports[n])) {
                std::cerr << "quorlan-rooms did not start\n";
                ok = false;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~Nodes() {
        for (auto& server : servers) Stop(server);
        for (const auto& config : configs) std::filesystem::remove(config);
    }
    // The sum over the nodes of one line of their /metrics.
    double Scrape(const std::string& name) const {
        double total = 0;
        for (auto port : ports) total += std::max(0.0, ScrapeMetric(port, name));
        return total;
    }
    double Cpu() const {
        double total = 0;
        for (const auto& server : servers) total += ::quorlan::bench::ProcessCpuSeconds(server.pid);
        return total;
    }
    long Resident() const {
        long total = 0;
        for (const auto& server : servers) total += ResidentBytes(server.pid);
        return total;
    }

    bool ok = true;
    std::string secret;
    std::vector<Child> servers;
    std::vector<std::uint16_t> ports;
    std::vector<std::filesystem::path> configs;
};

// A Redis server for the nodes' directory, pinned with the load generators.
struct Redis {
    explicit Redis(const Cpus& cpus) {
        const std::uint16_t port = FreePort();
        child = Spawn(Pinned(cpus.load,
                             {"redis-server", "--port", std::to_string(port), "--bind", "127.0.0.1",
                              "--save", "", "--appendonly", "no", "--loglevel", "warning"}),
                      {});
        if (child.pid == 0 || !WaitListening(port)) {
            std::cerr << "redis-server did not start (scripts/install-deps.sh installs it)\n";
            return;
        }
        url = "redis://127.0.0.1:" + std::to_string(port);
    }
    ~Redis() { Stop(child); }
    Child child;
    std::string url;  // empty when it did not start
};

// Connects `total` clients made by `make(worker, i)`, each to the node `port(i)`, and waits
// until all are in a room (or a minute has passed). Returns the seated and the joins/s.
template <typename Make, typename Port>
std::pair<std::size_t, double> JoinAll(std::vector<std::unique_ptr<Worker>>& workers,
                                       const Nodes& nodes, std::size_t total, Make make, Port port,
                                       std::atomic<std::size_t>& redirects) {
    std::atomic<std::size_t> joined{0};
    std::atomic<std::int64_t> lastJoin{0};
    for (auto& w : workers) {
        w->joined = &joined;
        w->lastJoinNs = &lastJoin;
        w->redirects = &redirects;
    }
    const std::int64_t t0 = NowNs();
    for (std::size_t i = 0; i < total; ++i) {
        Worker& w = *workers[i % workers.size()];
        auto client = make(w, i);
        client->index = w.clients.size();
        w.clients.push_back(client);
        net::post(w.ioc, [client, p = port(i), key = nodes.secret] { client->Start(p, key); });
    }
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (joined.load() < total && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::size_t seated = joined.load();
    return {seated,
            static_cast<double>(seated) / (static_cast<double>(lastJoin.load() - t0) / 1e9)};
}

class OurLoad final : public Load {
 public:
    OurLoad(const std::string& binary, const Cpus& cpus, std::size_t rooms, unsigned threads,
            std::size_t nodeCount = 1, const std::string& redisUrl = "", const Tls* tls = nullptr,
            bool resume = false)
        : nodes_(binary, cpus, nodeCount, redisUrl, tls),
          clientTls_(net::ssl::context::tls_client) {
        if (!nodes_.ok) return;
        if (tls) {
            clientTls_.load_verify_file(tls->ca().string());
            clientTls_.set_verify_mode(net::ssl::verify_peer);
        }
        for (unsigned i = 0; i < threads; ++i) {
            workers_.push_back(std::make_unique<Worker>());
            if (tls) workers_.back()->tls = &clientTls_;
        }
        const long before = nodes_.Resident();
        const double cpuBefore = nodes_.Cpu();
        // Each room's clients go to one node, in turn: the node that holds the room.
        const auto [seated, rate] = JoinAll(
            workers_, nodes_, rooms * 4,
            [](Worker& w, std::size_t i) {
                auto client = std::make_shared<Client>(w, w.ioc, "u" + std::to_string(i),
                                                       "bench-" + std::to_string(i / 4));
                client->phase = static_cast<double>(i % 997) / 997.0;
                return client;
            },
            [this](std::size_t i) { return nodes_.ports[(i / 4) % nodes_.ports.size()]; },
            redirects_);
        clients = seated;
        joinsPerSecond = rate;
        serverCpuPerJoinUs = (nodes_.Cpu() - cpuBefore) * 1e6 /
                             static_cast<double>(std::max<std::size_t>(1, clients));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        bytesPerIdleConnection = static_cast<double>(nodes_.Resident() - before) /
                                 static_cast<double>(std::max<std::size_t>(1, clients));
        if (tls && resume) JoinResuming(rooms);
        // Reports from the joins would otherwise be taken for the end of the first step.
        for (auto& w : workers_) w->lastEventNs.store(0);
    }

    // As many clients again, in rooms of their own, each offering the TLS session of one of
    // the clients already in (as a returning player's device would); they leave afterwards.
    void JoinResuming(std::size_t rooms) {
        // The workers run the lambdas one at a time, in no set order.
        auto indexOf = [this](const Worker& w) {
            return static_cast<std::size_t>(
                std::find_if(workers_.begin(), workers_.end(),
                             [&](const auto& p) { return p.get() == &w; }) -
                workers_.begin());
        };
        std::vector<SSL_SESSION*> sessions;
        std::vector<std::size_t> kept(workers_.size());
        OnEachWorker(workers_, [&](Worker& w) {
            kept[indexOf(w)] = w.clients.size();
            for (auto& c : w.clients) {
                if (auto* t = std::get_if<TlsSocket>(&c->ws)) {
                    if (auto* session = SSL_get1_session(t->next_layer().native_handle())) {
                        sessions.push_back(session);
                    }
                }
            }
        });
        if (sessions.empty()) return;
        std::atomic<std::size_t> resumed{0};
        for (auto& w : workers_) w->resumed = &resumed;
        const double cpuBefore = nodes_.Cpu();
        const auto [seated, rate] = JoinAll(
            workers_, nodes_, rooms * 4,
            [&sessions](Worker& w, std::size_t i) {
                auto client = std::make_shared<Client>(w, w.ioc, "again" + std::to_string(i),
                                                       "again-" + std::to_string(i / 4));
                if (auto* t = std::get_if<TlsSocket>(&client->ws)) {
                    SSL_set_session(t->next_layer().native_handle(), sessions[i % sessions.size()]);
                }
                return client;
            },
            [this](std::size_t i) { return nodes_.ports[(i / 4) % nodes_.ports.size()]; },
            redirects_);
        resumedJoinsPerSecond = rate;
        resumedCpuPerJoinUs = (nodes_.Cpu() - cpuBefore) * 1e6 /
                              static_cast<double>(std::max<std::size_t>(1, seated));
        resumedShare = static_cast<double>(resumed.load()) /
                       static_cast<double>(std::max<std::size_t>(1, seated));
        OnEachWorker(workers_, [&](Worker& w) {
            const std::size_t at = kept[indexOf(w)];
            for (std::size_t k = at; k < w.clients.size(); ++k) w.clients[k]->CloseSocket();
            w.clients.resize(at);
            w.resumed = nullptr;
        });
        for (auto* session : sessions) SSL_SESSION_free(session);
    }

    ~OurLoad() override { workers_.clear(); }

    Step Run(double rate, double seconds, double lead) override {
        const double outBefore = nodes_.Scrape("quorlan_rooms_events_out_total");
        const double writesBefore = nodes_.Scrape("quorlan_rooms_writes_total");
        const std::int64_t start = NowNs() + 20'000'000;
        const std::int64_t measureFrom = start + static_cast<std::int64_t>(lead * 1e9);
        const std::int64_t end = measureFrom + static_cast<std::int64_t>(seconds * 1e9);
        OnEachWorker(workers_, [&](Worker& w) {
            w.rate = rate;
            w.startNs = start;
            w.measureFromNs = measureFrom;
            w.endNs = end;
            w.received = 0;
            std::fill(w.hist.begin(), w.hist.end(), 0);
            for (auto& c : w.clients) c->sent = 0;
            w.ticker.expires_at(Clock::time_point(std::chrono::nanoseconds(start)));
            w.ticker.async_wait([wp = &w](beast::error_code ec) {
                if (!ec) wp->Tick();
            });
        });
        std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(end)));
        // Wait for the backlog of an overloaded step to drain, so the next step starts clean.
        const auto drainDeadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < drainDeadline) {
            std::int64_t last = 0;
            for (auto& w : workers_) last = std::max(last, w->lastEventNs.load());
            if (NowNs() - last > 200'000'000) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Step step;
        step.rate = rate;
        step.offered = rate * static_cast<double>(clients) * kFanOut;
        std::vector<std::uint64_t> hist(kFine + kCoarse);
        std::uint64_t received = 0;
        OnEachWorker(workers_, [&](Worker& w) {
            received += w.received;
            for (std::size_t i = 0; i < hist.size(); ++i) hist[i] += w.hist[i];
        });
        step.delivered = static_cast<double>(received) / seconds;
        step.p50 = Quantile(hist, 0.5);
        step.p99 = Quantile(hist, 0.99);
        const double out = nodes_.Scrape("quorlan_rooms_events_out_total") - outBefore;
        const double writes = nodes_.Scrape("quorlan_rooms_writes_total") - writesBefore;
        if (out > 0 && writes > 0) step.eventsPerWrite = out / writes;
        return step;
    }

 private:
    Nodes nodes_;
    net::ssl::context clientTls_;
    std::atomic<std::size_t> redirects_{0};
    std::vector<std::unique_ptr<Worker>> workers_;
};

// Players that find each other: each connects to the nodes in turn, searches at random for
// a four-seat room and opens one on a miss, following the redirects to rooms on other nodes.
struct Matchmaking {
    std::size_t seated = 0;
    double playersPerSecond = 0;
    double redirectsPerPlayer = 0;
    double seatP50Ms = 0, seatP99Ms = 0;  // from a player's first connect to RoomJoined
    double nodeCpuPerPlayerUs = 0;        // CPU time of all the nodes, per player seated
    double directoryCpuPerPlayerUs = 0;   // CPU time of Redis, per player seated
    double rooms = 0;                     // rooms opened for them (1,000 for 4,000 at best)
};

// `redisPid`: the directory's server, whose CPU time is counted (0: none).
Matchmaking MeasureMatchmaking(const std::string& binary, const Cpus& cpus, std::size_t players,
                               unsigned threads, std::size_t nodeCount, const std::string& redisUrl,
                               pid_t redisPid = 0) {
    Nodes nodes(binary, cpus, nodeCount, redisUrl);
    Matchmaking m;
    if (!nodes.ok) return m;
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned i = 0; i < threads; ++i) workers.push_back(std::make_unique<Worker>());
    std::atomic<std::size_t> redirects{0};
    const double cpuBefore = nodes.Cpu();
    const double redisBefore = redisPid != 0 ? ::quorlan::bench::ProcessCpuSeconds(redisPid) : 0.0;
    const auto [seated, rate] = JoinAll(
        workers, nodes, players,
        [](Worker& w, std::size_t i) {
            auto client = std::make_shared<Client>(w, w.ioc, "p" + std::to_string(i), "");
            client->random = true;
            return client;
        },
        [&nodes](std::size_t i) { return nodes.ports[i % nodes.ports.size()]; }, redirects);
    m.seated = seated;
    m.playersPerSecond = rate;
    m.rooms = nodes.Scrape("quorlan_rooms_rooms");
    const double perPlayer = 1e6 / static_cast<double>(std::max<std::size_t>(1, seated));
    m.nodeCpuPerPlayerUs = (nodes.Cpu() - cpuBefore) * perPlayer;
    if (redisPid != 0)
        m.directoryCpuPerPlayerUs =
            (::quorlan::bench::ProcessCpuSeconds(redisPid) - redisBefore) * perPlayer;
    m.redirectsPerPlayer = static_cast<double>(redirects.load()) /
                           static_cast<double>(std::max<std::size_t>(1, seated));
    std::vector<std::int64_t> seatNs;
    OnEachWorker(workers,
                 [&](Worker& w) { seatNs.insert(seatNs.end(), w.seatNs.begin(), w.seatNs.end()); });
    if (!seatNs.empty()) {
        std::sort(seatNs.begin(), seatNs.end());
        auto at = [&](double q) {
            const auto i = static_cast<std::size_t>(q * static_cast<double>(seatNs.size() - 1));
            return static_cast<double>(seatNs[i]) / 1e6;
        };
        m.seatP50Ms = at(0.5);
        m.seatP99Ms = at(0.99);
    }
    std::fprintf(stderr,
                 "matchmaking, %zu node(s): %zu seated, %.0f/s, %.2f redirects each, seat p50 "
                 "%.0f ms p99 %.0f ms, CPU per player %.0f us (nodes) %.0f us (directory), %.0f "
                 "rooms\n",
                 nodeCount, m.seated, m.playersPerSecond, m.redirectsPerPlayer, m.seatP50Ms,
                 m.seatP99Ms, m.nodeCpuPerPlayerUs, m.directoryCpuPerPlayerUs, m.rooms);
    return m;
}

// ---------------------------------------------------------------------------------------------
// The Colyseus relay room, driven by colyseus/load.mjs over its standard input and output.

class ColyseusLoad final : public Load {
 public:
    ColyseusLoad(const std::filesystem::path& dir, const Cpus& cpus, std::size_t rooms,
                 unsigned threads, const Tls* tls = nullptr) {
        const std::uint16_t port = FreePort();
        std::vector<std::string> serverArgs = {"node", (dir / "server.mjs").string(),
                                               std::to_string(port)};
        std::vector<std::string> loadEnv;
        if (tls) {
            serverArgs.push_back(tls->cert().string());
            serverArgs.push_back(tls->key().string());
            loadEnv.push_back("NODE_EXTRA_CA_CERTS=" + tls->ca().string());
        }
        server_ = Spawn(Pinned(cpus.server, serverArgs), {});
        if (server_.pid == 0 || !WaitListening(port)) {
            std::cerr << "the Colyseus server did not start\n";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        load_ = Spawn(
            Pinned(cpus.load, {"node", "--experimental-websocket", (dir / "load.mjs").string(),
                               "--port", std::to_string(port), "--rooms", std::to_string(rooms),
                               "--workers", std::to_string(threads), "--server-pid",
                               std::to_string(server_.pid), "--tls", tls ? "1" : "0"}),
            loadEnv, true);
        if (!load_.out) {
            std::cerr << "the Colyseus load generator did not start\n";
            return;
        }
        try {
            const auto j = ReadReply();
            clients = j.at("clients").get<std::size_t>();
            joinsPerSecond = j.at("joins_per_s").get<double>();
            bytesPerIdleConnection = j.at("bytes_per_idle_connection").get<double>();
            serverCpuPerJoinUs = j.value("server_cpu_us_per_join", 0.0);
        } catch (const std::exception& e) {
            std::cerr << "cannot read the Colyseus join figures: " << e.what() << "\n";
            clients = 0;
        }
    }

    ~ColyseusLoad() override {
        Stop(load_);
        Stop(server_);
    }

    Step Run(double rate, double seconds, double lead) override {
        Step step;
        step.rate = rate;
        step.offered = rate * static_cast<double>(clients) * kFanOut;
        if (!load_.in) return step;
        const nlohmann::json request = {{"rate", rate}, {"seconds", seconds}, {"lead", lead}};
        std::fprintf(load_.in, "%s\n", request.dump().c_str());
        std::fflush(load_.in);
        try {
            const auto j = ReadReply();
            step.delivered = j.at("delivered_per_s").get<double>();
            step.p50 = j.at("p50_us").get<double>();
            step.p99 = j.at("p99_us").get<double>();
        } catch (const std::exception& e) {
            std::cerr << "cannot read a Colyseus step: " << e.what() << "\n";
        }
        return step;
    }

 private:
    // The next JSON line the load generator prints (other lines are passed on to stderr).
    nlohmann::json ReadReply() {
        std::array<char, 1 << 16> line{};
        while (load_.out && std::fgets(line.data(), static_cast<int>(line.size()), load_.out)) {
            if (line[0] == '{') return nlohmann::json::parse(line.data());
            std::cerr << line.data();
        }
        throw std::runtime_error("the load generator ended");
    }

    Child server_;
    Child load_;
};

// ---------------------------------------------------------------------------------------------
// The measurement both servers go through.

struct SearchOptions {
    double seconds = 3;      // measured length of each step
    double lead = 0.5;       // unmeasured lead-in of each step
    double startRate = 10;   // per client; 250 rooms x 4 clients: 30,000 delivered/s
    double maxRate = 20000;  // per client
    int refineSteps = 4;     // bisections of the bracket
    bool joinsOnly = false;  // joins and memory only, no event steps
};

struct Figures {
    std::size_t clients = 0;
    double joinsPerSecond = 0;
    double serverCpuPerJoinUs = 0;
    double resumedJoinsPerSecond = 0, resumedCpuPerJoinUs = 0, resumedShare = 0;
    double bytesPerIdleConnection = 0;
    Step latency;     // at 30,000 delivered/s
    Step saturation;  // the best passing step (zero when none passed)
    Step peak;        // the step that delivered most, whatever its latency
    std::vector<Step> steps;
};

Figures Measure(Load& load, const SearchOptions& o, const char* name) {
    Figures f;
    f.clients = load.clients;
    f.joinsPerSecond = load.joinsPerSecond;
    f.serverCpuPerJoinUs = load.serverCpuPerJoinUs;
    f.resumedJoinsPerSecond = load.resumedJoinsPerSecond;
    f.resumedCpuPerJoinUs = load.resumedCpuPerJoinUs;
    f.resumedShare = load.resumedShare;
    f.bytesPerIdleConnection = load.bytesPerIdleConnection;
    if (load.clients == 0 || o.joinsOnly) return f;
    const double perRate = static_cast<double>(load.clients) * kFanOut;
    auto run = [&](double rate) {
        Step s = load.Run(rate, o.seconds, o.lead);
        std::fprintf(stderr,
                     "  %s %8.1f/s per client: offered %9.0f delivered %9.0f p99 %7.0f us %s\n",
                     name, rate, s.offered, s.delivered, s.p99, Passes(s) ? "pass" : "fail");
        f.steps.push_back(s);
        if (s.delivered > f.peak.delivered) f.peak = s;
        return s;
    };
    // One unmeasured second first, so connection warm-up (first allocations, TCP windows) is
    // not counted.
    const double latencyRate = 30000.0 / perRate;
    load.Run(latencyRate, 1.0, 0);
    f.latency = load.Run(latencyRate, o.seconds, o.lead);

    // Bracket: double from the start rate while steps pass; if the first fails, halve.
    std::optional<Step> good;
    double bad = 0;
    double rate = o.startRate;
    Step first = run(rate);
    if (Passes(first)) {
        good = first;
        while (rate * 2 <= o.maxRate) {
            rate *= 2;
            Step s = run(rate);
            if (!Passes(s)) {
                bad = rate;
                break;
            }
            good = s;
        }
    } else {
        bad = rate;
        for (int i = 0; i < 6 && !good; ++i) {
            rate /= 2;
            Step s = run(rate);
            if (Passes(s)) {
                good = s;
            } else {
                bad = rate;
            }
        }
    }
    // Bisect the bracket.
    if (good && bad > 0) {
        double low = good->rate, high = bad;
        for (int i = 0; i < o.refineSteps; ++i) {
            const double mid = (low + high) / 2;
            Step s = run(mid);
            if (Passes(s)) {
                good = s;
                low = mid;
            } else {
                high = mid;
            }
        }
    }
    if (good) f.saturation = *good;
    return f;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One row of the table: how a figure is read from a run, and how the ratio reads.
struct Row {
    const char* name;
    double (*value)(const Figures&);
    bool higherIsBetter;
    const char* goal;
    int decimals = 0;
};

const Row kRows[] = {
    {"delivered events/s at saturation (p99 < 10 ms)",
     [](const Figures& f) { return f.saturation.delivered; }, true, ">= 10x Colyseus"},
    {"p99 at saturation (us)", [](const Figures& f) { return f.saturation.p99; }, false, "< 10000"},
    {"peak delivered events/s (any latency)", [](const Figures& f) { return f.peak.delivered; },
     true, ""},
    {"p99 at the peak (us)", [](const Figures& f) { return f.peak.p99; }, false, ""},
    {"delivered events/s in the latency step", [](const Figures& f) { return f.latency.delivered; },
     true, "30000"},
    {"p50 latency at 30k delivered/s (us)", [](const Figures& f) { return f.latency.p50; }, false,
     ""},
    {"p99 latency at 30k delivered/s (us)", [](const Figures& f) { return f.latency.p99; }, false,
     "<= 2000 us"},
    {"server memory per idle connection (bytes)",
     [](const Figures& f) { return f.bytesPerIdleConnection; }, false, "<= 6144 bytes"},
    {"joins/s (connect, log in, join-or-create)", [](const Figures& f) { return f.joinsPerSecond; },
     true, ">= 10x Colyseus"},
    {"server CPU time per join (us)", [](const Figures& f) { return f.serverCpuPerJoinUs; }, false,
     ""},
    {"joins/s resuming a TLS session (--resume)",
     [](const Figures& f) { return f.resumedJoinsPerSecond; }, true, ""},
    {"server CPU time per resuming join (us)",
     [](const Figures& f) { return f.resumedCpuPerJoinUs; }, false, ""},
    {"share of those joins the server resumed", [](const Figures& f) { return f.resumedShare; },
     true, "", 2},
    {"events per write at 30k delivered/s",
     [](const Figures& f) { return f.latency.eventsPerWrite; }, true, "", 1},
    {"events per write at saturation", [](const Figures& f) { return f.saturation.eventsPerWrite; },
     true, "", 1},
};

void PrintSteps(const char* name, const Figures& f) {
    std::printf("\n%s steps (per-client rate -> offered / delivered events/s, p50 / p99 us):\n",
                name);
    for (const auto& s : f.steps) {
        std::printf("  %8.1f/s -> %10.0f / %10.0f   %8.0f / %8.0f  %s\n", s.rate, s.offered,
                    s.delivered, s.p50, s.p99, Passes(s) ? "pass" : "fail");
    }
}

// The most a load delivers when latency no longer counts: the rate doubles from `fromRate`
// until less than kDeliveredShare of what is offered arrives; the best delivered step.
Step Capacity(Load& load, const SearchOptions& o, double fromRate, const char* name) {
    Step best;
    for (double rate = fromRate; rate <= o.maxRate; rate *= 2) {
        const Step s = load.Run(rate, o.seconds, o.lead);
        std::fprintf(stderr, "  %s capacity %8.1f/s per client: offered %9.0f delivered %9.0f\n",
                     name, rate, s.offered, s.delivered);
        if (s.delivered > best.delivered) best = s;
        if (s.delivered < kDeliveredShare * s.offered) break;
    }
    return best;
}

// --nodes: `count` nodes on one directory against one node alone, alternated `runs` times.
// `matchmakingOnly`: the matchmaking measure alone, without the relay's.
int CompareNodes(const std::string& binary, const Cpus& cpus, std::size_t count, std::size_t rooms,
                 unsigned threads, int runs, const SearchOptions& search, std::size_t players,
                 bool matchmakingOnly) {
    Cpus one = cpus;
    if (!cpus.server.empty()) one.server = std::to_string(ParseCpuList(cpus.server).front());
    std::printf(
        "Workload: %zu rooms x 4 clients, 10-byte reliable events; %zu nodes on one Redis "
        "directory (CPUs %s) against one node alone (CPU %s), each node on one thread; load on "
        "CPUs %s; matchmaking of %zu players; %d run(s) alternated\n",
        rooms, count, cpus.server.empty() ? "any" : cpus.server.c_str(),
        one.server.empty() ? "any" : one.server.c_str(),
        cpus.load.empty() ? "any" : cpus.load.c_str(), players, runs);
    const std::string loadBefore = LoadAverage();
    std::vector<Figures> single, several;
    std::vector<Matchmaking> singleMatch, severalMatch;
    std::vector<Step> singleCapacity, severalCapacity;
    const double capacityFrom = 60000.0 / (static_cast<double>(rooms * 4) * kFanOut);
    for (int r = 0; r < runs; ++r) {
        std::fprintf(stderr, "run %d of %d, load average %s\n", r + 1, runs, LoadAverage().c_str());
        if (!matchmakingOnly) {
            OurLoad load(binary, one, rooms, threads);
            single.push_back(Measure(load, search, "one node"));
            singleCapacity.push_back(Capacity(load, search, capacityFrom, "one node"));
        }
        singleMatch.push_back(MeasureMatchmaking(binary, one, players, threads, 1, ""));
        Redis redis(cpus);
        if (redis.url.empty()) return 1;
        if (!matchmakingOnly) {
            OurLoad load(binary, cpus, rooms, threads, count, redis.url);
            several.push_back(Measure(load, search, "nodes"));
            severalCapacity.push_back(Capacity(load, search, capacityFrom, "nodes"));
        }
        severalMatch.push_back(
            MeasureMatchmaking(binary, cpus, players, threads, count, redis.url, redis.child.pid));
    }
    const std::string loadAfter = LoadAverage();
    auto median = [](const auto& items, auto value) {
        std::vector<double> v;
        for (const auto& item : items) v.push_back(value(item));
        return Median(v);
    };
    std::printf("\nMedians of %d run(s); load average before %s, after %s\n", runs,
                loadBefore.c_str(), loadAfter.c_str());
    std::printf("%-48s %14s %14s %9s  %s\n", "", "one node",
                (std::to_string(count) + " nodes").c_str(), "ratio", "goal");
    // Ratios read "times better": more throughput, or less latency.
    auto row = [](const char* name, double a, double b, bool higherIsBetter, const char* goal) {
        const double ratio = a > 0 && b > 0 ? (higherIsBetter ? b / a : a / b) : 0.0;
        std::printf("%-48s %14.0f %14.0f %8.2fx  %s\n", name, a, b, ratio, goal);
    };
    if (!matchmakingOnly) {
        for (std::size_t i = 0; i < 4; ++i) {
            const Row& r = kRows[i];
            row(r.name, median(single, r.value), median(several, r.value), r.higherIsBetter,
                i == 0 ? ">= 2.7x one node" : "");
        }
        row("delivered events/s at capacity (any latency)",
            median(singleCapacity, [](const Step& c) { return c.delivered; }),
            median(severalCapacity, [](const Step& c) { return c.delivered; }), true,
            ">= 2.7x one node");
        row("p99 at capacity (us)", median(singleCapacity, [](const Step& c) { return c.p99; }),
            median(severalCapacity, [](const Step& c) { return c.p99; }), false, "");
        row("joins/s of the rooms' clients (to their node)",
            median(single, [](const Figures& f) { return f.joinsPerSecond; }),
            median(several, [](const Figures& f) { return f.joinsPerSecond; }), true, "");
    }
    // One matchmaking figure, one node's median beside the nodes'.
    auto matchRow = [&](const char* name, double Matchmaking::*field, bool higherIsBetter,
                        const char* goal) {
        const auto value = [field](const Matchmaking& m) { return m.*field; };
        row(name, median(singleMatch, value), median(severalMatch, value), higherIsBetter, goal);
    };
    matchRow("matchmaking: players seated/s (random search)", &Matchmaking::playersPerSecond, true,
             ">= 1.0x one node");
    std::printf("%-48s %14.2f %14.2f %9s  %s\n", "matchmaking: redirects per player",
                median(singleMatch, [](const Matchmaking& m) { return m.redirectsPerPlayer; }),
                median(severalMatch, [](const Matchmaking& m) { return m.redirectsPerPlayer; }), "",
                "<= 1");
    matchRow("matchmaking: p50 time to seat (ms)", &Matchmaking::seatP50Ms, false, "");
    matchRow("matchmaking: p99 time to seat (ms)", &Matchmaking::seatP99Ms, false, "");
    matchRow("matchmaking: node CPU per player seated (us)", &Matchmaking::nodeCpuPerPlayerUs,
             false, "");
    matchRow("matchmaking: rooms opened for the players", &Matchmaking::rooms, false, "");
    std::printf(
        "%-48s %14s %14.0f\n", "matchmaking: directory CPU per player seated (us)", "-",
        median(severalMatch, [](const Matchmaking& m) { return m.directoryCpuPerPlayerUs; }));
    for (std::size_t r = 0; r < single.size(); ++r) {
        PrintSteps(("one node, run " + std::to_string(r + 1)).c_str(), single[r]);
        PrintSteps((std::to_string(count) + " nodes, run " + std::to_string(r + 1)).c_str(),
                   several[r]);
    }
    for (std::size_t r = 0; r < singleMatch.size(); ++r) {
        if (!matchmakingOnly && (single[r].clients != rooms * 4 || several[r].clients != rooms * 4))
            return 1;
        if (singleMatch[r].seated != players || severalMatch[r].seated != players) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Room service benchmark: quorlan-rooms against a Colyseus relay room"};
    std::string binary = QUORLAN_ROOMS_BINARY;
    std::string colyseusDir = QUORLAN_COLYSEUS_DIR;
    std::size_t rooms = 250;
    unsigned threads = 8;
    int runs = 1;
    bool skipColyseus = false, markdown = false, noPin = false, resume = false;
    std::string tlsKind;
    const unsigned cpuCount = std::max(2u, std::thread::hardware_concurrency());
    Cpus cpus{std::to_string(cpuCount - 1), "0-" + std::to_string(cpuCount - 2)};
    SearchOptions search;
    app.add_option("--server", binary, "quorlan-rooms program");
    app.add_option("--colyseus-dir", colyseusDir,
                   "folder with the Colyseus scripts and node_modules");
    app.add_option("--rooms", rooms, "rooms (4 clients each)");
    app.add_option("--client-threads", threads, "load generator threads (and Colyseus workers)");
    app.add_option("--seconds", search.seconds, "measured length of each step");
    app.add_option("--lead", search.lead, "unmeasured lead-in of each step, seconds");
    app.add_option("--start-rate", search.startRate, "first per-client event rate of the search");
    app.add_option("--refine", search.refineSteps, "bisections of the saturation bracket");
    app.add_option("--runs", runs, "measure each server this many times, alternating; medians");
    app.add_option("--server-cpus", cpus.server, "CPUs of the servers (taskset list)");
    app.add_option("--load-cpus", cpus.load, "CPUs of the load generators (taskset list)");
    app.add_option("--tls", tlsKind,
                   "both servers over TLS with a throwaway certificate of this kind")
        ->check(CLI::IsMember({"ecdsa", "rsa"}));
    app.add_flag("--resume", resume,
                 "over TLS: as many joins again, each client offering a first one's session");
    app.add_flag("--no-pin", noPin, "run servers and load generators unpinned");
    app.add_flag("--joins-only", search.joinsOnly,
                 "measure the joins and the memory per idle connection only");
    app.add_flag("--markdown", markdown, "also print the medians as a Markdown table");
    app.add_flag("--no-colyseus", skipColyseus, "measure quorlan-rooms only");
    std::size_t nodes = 1, players = 4000;
    app.add_option("--nodes", nodes,
                   "compare this many nodes on one Redis directory with one node (no Colyseus)");
    app.add_option("--players", players, "players of the matchmaking measure (--nodes)");
    bool matchmakingOnly = false;
    app.add_flag("--matchmaking-only", matchmakingOnly,
                 "with --nodes: only the matchmaking measure, not the relay's");
    CLI11_PARSE(app, argc, argv);
    const bool cpusGiven = app.count("--server-cpus") > 0 || app.count("--load-cpus") > 0;
    if (nodes > 1 && !cpusGiven && cpuCount > nodes) {
        // The last `nodes` CPUs for the nodes, the others for the load.
        cpus = {std::to_string(cpuCount - nodes) + "-" + std::to_string(cpuCount - 1),
                "0-" + std::to_string(cpuCount - nodes - 1)};
    }
    if (noPin) cpus = {};

    const std::filesystem::path dir = colyseusDir;
    if (!skipColyseus && !std::filesystem::exists(dir / "node_modules" / "@colyseus" / "core")) {
        std::cerr << "Colyseus comparison skipped: " << (dir / "node_modules").string()
                  << " is missing (build the target bench_rooms_colyseus_setup first)\n";
        skipColyseus = true;
    }
    // This process is the load generator of our runs: its threads go where the load belongs.
    if (!cpus.load.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : ParseCpuList(cpus.load)) CPU_SET(c, &set);
        sched_setaffinity(0, sizeof set, &set);
    }

    if (nodes > 1) {
        return CompareNodes(binary, cpus, nodes, rooms, threads, runs, search, players,
                            matchmakingOnly);
    }

    std::optional<Tls> tls;
    if (!tlsKind.empty()) {
        tls = MakeCertificates(tlsKind);
        if (!tls) return 1;
    }
    const Tls* tlsUsed = tls ? &*tls : nullptr;
    const std::string loadBefore = LoadAverage();
    std::printf(
        "Workload: %zu rooms x 4 clients, 10-byte reliable events, server on one thread"
        " (CPUs: server %s, load %s), %s, %d run(s) alternated\n",
        rooms, cpus.server.empty() ? "any" : cpus.server.c_str(),
        cpus.load.empty() ? "any" : cpus.load.c_str(),
        tls ? ("TLS with a " + tlsKind + " certificate").c_str() : "plain WebSockets", runs);
    std::vector<Figures> ours, theirs;
    for (int r = 0; r < runs; ++r) {
        std::fprintf(stderr, "run %d of %d, load average %s\n", r + 1, runs, LoadAverage().c_str());
        {
            OurLoad load(binary, cpus, rooms, threads, 1, "", tlsUsed, resume);
            ours.push_back(Measure(load, search, "quorlan-rooms"));
        }
        if (!skipColyseus) {
            ColyseusLoad load(dir, cpus, rooms, threads, tlsUsed);
            theirs.push_back(Measure(load, search, "Colyseus"));
        }
    }
    const std::string loadAfter = LoadAverage();
    if (tls) std::filesystem::remove_all(tls->dir);

    auto median = [](const std::vector<Figures>& figures, const Row& row) {
        std::vector<double> v;
        for (const auto& f : figures) v.push_back(row.value(f));
        return Median(v);
    };
    std::printf("\nMedians of %d run(s); load average before %s, after %s\n", runs,
                loadBefore.c_str(), loadAfter.c_str());
    std::printf("%-48s %14s %14s %9s  %s\n", "", "quorlan-rooms",
                theirs.empty() ? "-" : "Colyseus 0.18", "ratio", "goal");
    std::vector<std::array<double, 3>> table;
    for (const auto& row : kRows) {
        const double a = median(ours, row);
        const double b = theirs.empty() ? 0 : median(theirs, row);
        double ratio = 0;
        if (a > 0 && b > 0) ratio = row.higherIsBetter ? a / b : b / a;
        table.push_back({a, b, ratio});
        if (theirs.empty() || b == 0) {
            std::printf("%-48s %14.*f %14s %9s  %s\n", row.name, row.decimals, a,
                        theirs.empty() ? "-" : "0", "-", row.goal);
        } else {
            std::printf("%-48s %14.*f %14.*f %8.1fx  %s\n", row.name, row.decimals, a, row.decimals,
                        b, ratio, row.goal);
        }
    }
    std::printf("(ratios: times better, i.e. higher throughput or lower latency and memory)\n");
    if (markdown) {
        std::printf(
            "\n| figure (median of %d) | quorlan-rooms | Colyseus 0.18 | ratio |\n"
            "|---|---:|---:|---:|\n",
            runs);
        for (std::size_t i = 0; i < std::size(kRows); ++i) {
            const auto& [a, b, ratio] = table[i];
            std::array<char, 32> their{}, times{};
            std::snprintf(their.data(), their.size(), b > 0 ? "%.0f" : "-", b);
            std::snprintf(times.data(), times.size(), ratio > 0 ? "%.1f×" : "-", ratio);
            std::printf("| %s | %.*f | %s | %s |\n", kRows[i].name, kRows[i].decimals, a,
                        their.data(), times.data());
        }
    }
    for (std::size_t r = 0; r < ours.size(); ++r) {
        PrintSteps(("quorlan-rooms, run " + std::to_string(r + 1)).c_str(), ours[r]);
        if (r < theirs.size()) {
            PrintSteps(("Colyseus, run " + std::to_string(r + 1)).c_str(), theirs[r]);
        }
    }
    for (const auto& f : ours) {
        if (f.clients != rooms * 4) return 1;
    }
    return 0;
}
