// Load generator for the room service, with the same workload run against a Colyseus relay
// room in the same run: K rooms x 4 clients, each client sending 10-byte reliable events
// (8-byte monotonic send time + 2 bytes) at F per second to its room. The server under test
// runs as a separate process on one thread; this program measures, for each server:
//   - delivered events per second at saturation (F doubled until delivery falls behind),
//   - p50/p99 send-to-receive latency at 30,000 delivered events per second,
//   - server memory per idle connection (resident size growth / connections, in rooms),
//   - joins per second (from nothing to in a room: connect, log in, join-or-create),
// and prints each figure with the ratio between the two.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "rooms.pb.h"
#include "services/rooms/Metrics.h"
#include "services/rooms/Ticket.h"

extern char** environ;

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace wire = ::quorlan::rooms::v1;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

std::uint16_t FreePort() {
    net::io_context ioc;
    tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

long ResidentBytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
    }
    return 0;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (const auto& e : extraEnv) envStore.push_back(e);
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return 0;
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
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
// Our load generator: many WebSocket clients spread over a few threads.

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

struct Worker;

struct Client : std::enable_shared_from_this<Client> {
    Client(Worker& w, net::io_context& ioc, std::string user, std::string room)
        : worker(w), ws(ioc), userId(std::move(user)), roomName(std::move(room)) {}

    void Start(std::uint16_t port, const std::string& secret);
    void Send(std::string bytes) {
        out.push_back(std::move(bytes));
        Pump();
    }
    void Pump() {
        if (writing || out.empty()) return;
        writing = true;
        ws.async_write(net::buffer(out.front()),
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                           self->writing = false;
                           if (ec) return;
                           self->out.pop_front();
                           self->Pump();
                       });
    }
    void Read();

    Worker& worker;
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    wire::ServerBatch batch;
    std::deque<std::string> out;
    bool writing = false;
    std::string userId;
    std::string roomName;
    std::string secret;
    std::uint64_t sent = 0;
    double phase = 0;  // spreads the clients' sends over each period, as real players are
};

struct Worker {
    net::io_context ioc;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work{
        ioc.get_executor()};
    std::thread thread{[this] { ioc.run(); }};
    std::vector<std::shared_ptr<Client>> clients;
    std::atomic<std::size_t>* joined = nullptr;
    std::atomic<std::int64_t>* lastJoinNs = nullptr;

    // Phase state, touched on this worker's thread only.
    double rate = 0;
    std::int64_t startNs = 0, endNs = 0;
    std::uint64_t received = 0;
    std::vector<std::uint64_t> hist = std::vector<std::uint64_t>(kFine + kCoarse);
    net::steady_timer ticker{ioc};

    void OnEvent(const wire::EventReceived& e) {
        const std::int64_t now = NowNs();
        if (now < startNs || now > endNs || e.payload().size() < 8) return;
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

void Client::Start(std::uint16_t port, const std::string& key) {
    secret = key;
    beast::get_lowest_layer(ws).async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
        [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                std::cerr << "connect failed: " << ec.message() << "\n";
                return;
            }
            beast::get_lowest_layer(self->ws).socket().set_option(tcp::no_delay(true));
            self->ws.binary(true);
            self->ws.async_handshake("127.0.0.1", "/", [self](beast::error_code hec) {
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
                wire::ClientEnvelope join;
                join.set_request_id(1);
                join.mutable_join_or_create_room()->set_name(self->roomName);
                auto* o = join.mutable_join_or_create_room()->mutable_options();
                o->set_max_players(4);
                o->set_is_open(true);
                o->set_is_visible(true);
                o->set_publish_user_id(true);
                self->Send(login.SerializeAsString());
                self->Send(join.SerializeAsString());
                self->Read();
            });
        });
}

void Client::Read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        const auto data = self->buffer.cdata();
        self->batch.ParseFromArray(data.data(), static_cast<int>(data.size()));
        self->buffer.consume(self->buffer.size());
        for (const auto& e : self->batch.envelopes()) {
            if (e.has_event_received()) {
                self->worker.OnEvent(e.event_received());
            } else if (e.has_room_joined()) {
                self->worker.joined->fetch_add(1);
                self->worker.lastJoinNs->store(NowNs());
            } else if (e.has_closing()) {
                std::cerr << "server closed a client: " << e.closing().reason() << "\n";
            } else if (e.has_operation_failed()) {
                std::cerr << "join failed: " << e.operation_failed().message() << "\n";
            }
        }
        self->Read();
    });
}

struct Step {
    double rate = 0;
    double deliveredPerSecond = 0;
    double p50 = 0, p99 = 0;
};

struct Figures {
    std::size_t clients = 0;
    double joinsPerSecond = 0;
    double bytesPerIdleConnection = 0;
    Step latency;
    double saturation = 0;
    std::vector<Step> ramp;
    double eventsPerWrite = 0;  // delivered events per WebSocket message written (ours only)
};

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

Step RunRate(std::vector<std::unique_ptr<Worker>>& workers, double rate, double seconds) {
    const std::int64_t start = NowNs() + 20'000'000;
    const std::int64_t end = start + static_cast<std::int64_t>(seconds * 1e9);
    OnEachWorker(workers, [&](Worker& w) {
        w.rate = rate;
        w.startNs = start;
        w.endNs = end;
        w.received = 0;
        std::fill(w.hist.begin(), w.hist.end(), 0);
        for (auto& c : w.clients) c->sent = 0;
        w.ticker.expires_at(Clock::time_point(std::chrono::nanoseconds(start)));
        w.ticker.async_wait([wp = &w](beast::error_code ec) {
            if (!ec) wp->Tick();
        });
    });
    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(end)) +
                                  std::chrono::milliseconds(300));
    Step step;
    step.rate = rate;
    std::vector<std::uint64_t> hist(kFine + kCoarse);
    std::uint64_t received = 0;
    OnEachWorker(workers, [&](Worker& w) {
        received += w.received;
        for (std::size_t i = 0; i < hist.size(); ++i) hist[i] += w.hist[i];
    });
    step.deliveredPerSecond = static_cast<double>(received) / seconds;
    step.p50 = Quantile(hist, 0.5);
    step.p99 = Quantile(hist, 0.99);
    return step;
}

Figures BenchOurs(const std::string& binary, std::size_t rooms, unsigned threads, double seconds,
                  const std::vector<double>& ramp) {
    std::random_device random;
    const std::string secret = "bench-" + std::to_string(random()) + std::to_string(random());
    const std::uint16_t port = FreePort();
    const auto config = std::filesystem::temp_directory_path() /
                        ("quorlan-rooms-bench-" + std::to_string(getpid()) + ".toml");
    {
        std::ofstream out(config);
        out << "address = \"127.0.0.1\"\nport = " << port
            << "\nthreads = 1\ndev_plain_ws = true\nlog_level = \"warn\"\n"
               "max_connections = 1000000\nmax_rooms = 1000000\n"
               // Every client comes from 127.0.0.1, thousands logging in at once.
               "max_pending_logins = 1000000\nmax_pending_per_address = 1000000\n"
               "events_per_second = 1000000000.0\nevents_burst = 1000000000.0\n"
               "operations_per_second = 1000000000.0\noperations_burst = 1000000000.0\n"
               "send_queue_bytes = 67108864\nempty_room_ttl_ms = 60000\n";
    }
    const pid_t pid =
        Spawn({binary, "--config", config.string()}, {"QUORLAN_ROOMS_TICKET_SECRET=" + secret});
    Figures f;
    if (pid == 0 || !WaitListening(port)) {
        std::cerr << "quorlan-rooms did not start\n";
        Stop(pid);
        return f;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::atomic<std::size_t> joined{0};
    std::atomic<std::int64_t> lastJoin{0};
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<Worker>());
        workers.back()->joined = &joined;
        workers.back()->lastJoinNs = &lastJoin;
    }
    const std::size_t total = rooms * 4;
    const long before = ResidentBytes(pid);
    const std::int64_t t0 = NowNs();
    for (std::size_t i = 0; i < total; ++i) {
        Worker& w = *workers[i % workers.size()];
        auto client = std::make_shared<Client>(w, w.ioc, "u" + std::to_string(i),
                                               "bench-" + std::to_string(i / 4));
        client->phase = static_cast<double>(i % 997) / 997.0;
        w.clients.push_back(client);
        net::post(w.ioc, [client, port, secret] { client->Start(port, secret); });
    }
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (joined.load() < total && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    f.clients = joined.load();
    f.joinsPerSecond =
        static_cast<double>(f.clients) / (static_cast<double>(lastJoin.load() - t0) / 1e9);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    f.bytesPerIdleConnection = static_cast<double>(ResidentBytes(pid) - before) /
                               static_cast<double>(std::max<std::size_t>(1, f.clients));

    // One unmeasured second first, so connection warm-up (first allocations, TCP windows) is
    // not counted; the Colyseus run does the same.
    const double latencyRate = 30000.0 / (static_cast<double>(f.clients) * 3);
    RunRate(workers, latencyRate, 1.0);
    f.latency = RunRate(workers, latencyRate, seconds);
    for (double rate : ramp) {
        Step step = RunRate(workers, rate, seconds);
        f.ramp.push_back(step);
        f.saturation = std::max(f.saturation, step.deliveredPerSecond);
        if (step.deliveredPerSecond < 0.8 * rate * static_cast<double>(f.clients) * 3) break;
    }
    const double out = ScrapeMetric(port, "quorlan_rooms_events_out_total");
    const double writes = ScrapeMetric(port, "quorlan_rooms_writes_total");
    if (out > 0 && writes > 0) f.eventsPerWrite = out / writes;
    workers.clear();
    Stop(pid);
    std::filesystem::remove(config);
    return f;
}

std::optional<Figures> BenchColyseus(const std::filesystem::path& dir, std::size_t rooms,
                                     double seconds, const std::string& ramp) {
    if (!std::filesystem::exists(dir / "node_modules" / "@colyseus" / "core")) {
        std::cerr << "Colyseus comparison skipped: " << (dir / "node_modules").string()
                  << " is missing (build the target bench_rooms_colyseus_setup first)\n";
        return std::nullopt;
    }
    const std::uint16_t port = FreePort();
    const pid_t pid = Spawn({"node", (dir / "server.mjs").string(), std::to_string(port)}, {});
    if (pid == 0 || !WaitListening(port)) {
        std::cerr << "the Colyseus server did not start\n";
        Stop(pid);
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency() / 2));
    const std::string command = "node --experimental-websocket '" + (dir / "load.mjs").string() +
                                "' --port " + std::to_string(port) + " --rooms " +
                                std::to_string(rooms) + " --workers " + std::to_string(workers) +
                                " --seconds " + std::to_string(seconds) + " --ramp " + ramp +
                                " --server-pid " + std::to_string(pid);
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk{};
        while (fgets(chunk.data(), chunk.size(), pipe)) output += chunk.data();
        pclose(pipe);
    }
    Stop(pid);
    const auto lastLine = output.find_last_of('{', output.rfind("\"clients\""));
    if (lastLine == std::string::npos) {
        std::cerr << "the Colyseus load generator printed no figures:\n" << output << "\n";
        return std::nullopt;
    }
    try {
        auto j = nlohmann::json::parse(output.substr(lastLine));
        Figures f;
        f.clients = j.at("clients").get<std::size_t>();
        f.joinsPerSecond = j.at("joins_per_s").get<double>();
        f.bytesPerIdleConnection = j.at("bytes_per_idle_connection").get<double>();
        auto step = [](const nlohmann::json& s) {
            return Step{s.at("rate").get<double>(), s.at("delivered_per_s").get<double>(),
                        s.at("p50_us").get<double>(), s.at("p99_us").get<double>()};
        };
        f.latency = step(j.at("latency"));
        f.saturation = j.at("saturation_delivered_per_s").get<double>();
        for (const auto& s : j.at("ramp")) f.ramp.push_back(step(s));
        return f;
    } catch (const std::exception& e) {
        std::cerr << "cannot read the Colyseus figures: " << e.what() << "\n" << output << "\n";
        return std::nullopt;
    }
}

void PrintRamp(const char* name, const Figures& f) {
    std::printf("\n%s ramp (per-client rate -> offered / delivered events/s, p50 / p99 us):\n",
                name);
    for (const auto& s : f.ramp) {
        std::printf("  %8.0f/s -> %10.0f / %10.0f   %8.0f / %8.0f\n", s.rate,
                    s.rate * static_cast<double>(f.clients) * 3, s.deliveredPerSecond, s.p50,
                    s.p99);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Room service benchmark: quorlan-rooms against a Colyseus relay room"};
    std::string binary = QUORLAN_ROOMS_BINARY;
    std::string colyseusDir = QUORLAN_COLYSEUS_DIR;
    std::size_t rooms = 250;
    unsigned threads = 8;
    double seconds = 3;
    std::string rampText = "10,20,40,80,160,320,640,1280,2560";
    bool skipColyseus = false;
    app.add_option("--server", binary, "quorlan-rooms program");
    app.add_option("--colyseus-dir", colyseusDir,
                   "folder with the Colyseus scripts and node_modules");
    app.add_option("--rooms", rooms, "rooms (4 clients each)");
    app.add_option("--client-threads", threads, "load generator threads");
    app.add_option("--seconds", seconds, "length of each measured step");
    app.add_option("--ramp", rampText, "per-client event rates tried for saturation");
    app.add_flag("--no-colyseus", skipColyseus, "measure quorlan-rooms only");
    CLI11_PARSE(app, argc, argv);

    std::vector<double> ramp;
    std::stringstream in(rampText);
    for (std::string item; std::getline(in, item, ',');) ramp.push_back(std::stod(item));

    std::printf("Workload: %zu rooms x 4 clients, 10-byte reliable events, server on one thread\n",
                rooms);
    const Figures ours = BenchOurs(binary, rooms, threads, seconds, ramp);
    std::optional<Figures> theirs;
    if (!skipColyseus) theirs = BenchColyseus(colyseusDir, rooms, seconds, rampText);

    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("\n%-44s %14s %14s %9s  %s\n", "", "quorlan-rooms", theirs ? "Colyseus 0.18" : "-",
                "ratio", "goal");
    auto row = [&](const char* name, double a, std::optional<double> b, double r,
                   const char* goal) {
        if (b) {
            std::printf("%-44s %14.0f %14.0f %8.1fx  %s\n", name, a, *b, r, goal);
        } else {
            std::printf("%-44s %14.0f %14s %9s  %s\n", name, a, "-", "-", goal);
        }
    };
    auto opt = [&](auto member) -> std::optional<double> {
        if (!theirs) return std::nullopt;
        return member(*theirs);
    };
    row("delivered events/s at saturation", ours.saturation,
        opt([](const Figures& f) { return f.saturation; }),
        theirs ? ratio(ours.saturation, theirs->saturation) : 0, ">= 10x Colyseus");
    row("delivered events/s in the latency step", ours.latency.deliveredPerSecond,
        opt([](const Figures& f) { return f.latency.deliveredPerSecond; }),
        theirs ? ratio(ours.latency.deliveredPerSecond, theirs->latency.deliveredPerSecond) : 0,
        "30000");
    row("p50 latency at 30k delivered/s (us)", ours.latency.p50,
        opt([](const Figures& f) { return f.latency.p50; }),
        theirs ? ratio(theirs->latency.p50, ours.latency.p50) : 0, "(ratio: times lower)");
    row("p99 latency at 30k delivered/s (us)", ours.latency.p99,
        opt([](const Figures& f) { return f.latency.p99; }),
        theirs ? ratio(theirs->latency.p99, ours.latency.p99) : 0, "<= 2000 us");
    row("server memory per idle connection (bytes)", ours.bytesPerIdleConnection,
        opt([](const Figures& f) { return f.bytesPerIdleConnection; }),
        theirs ? ratio(theirs->bytesPerIdleConnection, ours.bytesPerIdleConnection) : 0,
        "<= 8192 bytes (ratio: times lower)");
    row("joins/s (connect, log in, join-or-create)", ours.joinsPerSecond,
        opt([](const Figures& f) { return f.joinsPerSecond; }),
        theirs ? ratio(ours.joinsPerSecond, theirs->joinsPerSecond) : 0, ">= 10x Colyseus");
    if (ours.eventsPerWrite > 0) {
        std::printf("\nquorlan-rooms events per written message over the run: %.1f\n",
                    ours.eventsPerWrite);
    }
    PrintRamp("quorlan-rooms", ours);
    if (theirs) PrintRamp("Colyseus", *theirs);
    return ours.clients == rooms * 4 ? 0 : 1;
}
