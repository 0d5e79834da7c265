// Load tests of the two services against hostile or unlucky floods, run on demand:
//   descriptors  each service at an open-file limit of 1,024 (soft and hard) under 3,000
//                idle TCP connections: how many /healthz probes it answers meanwhile, the
//                CPU it burns and the log lines it writes, against the same probes before
//                the flood;
//   logins       the room service under 10,000 connections from one address that never log
//                in, then 52 real logins from another address: how many get in, with the
//                pending-login budget and with one limit shared by everything (as before the
//                budget existed) in the same run;
//   memory       three floods of 3,000 TLS connections (the room service: upgraded and
//                logged in; the backend: one request each, kept alive), each closed again:
//                resident size before, at the peak and once the connections are gone.
// Every service runs as its own process on loopback, on a free port.
//
//   quorlan-floods-bench [--only descriptors|logins|memory] [--connections N] [--pending N]
//                        [--rooms BINARY] [--backend BINARY]   (another build, to compare)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ProcessStats.h"
#include "rooms.pb.h"
#include "services/common/Descriptors.h"
#include "services/rooms/Ticket.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace fs = std::filesystem;
namespace wire = ::quorlan::rooms::v1;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// StartRooms writes this same value into the service's config as its ticket_secret, so the tickets
// signed in LoginBytes match the service under test.
constexpr char kSecret[] = "flood-bench-ticket-secret";

// A login of `userId` with a ticket issued now, serialized.
std::string LoginBytes(const std::string& userId) {
    // The user id goes into the login field, the UserId parameter and the signed ticket. All three
    // come from the one argument, so they agree.
    wire::ClientEnvelope envelope;
    auto* login = envelope.mutable_login();
    login->set_game_version("1.2");
    login->set_auth_type("custom");
    login->set_user_id(userId);
    (*login->mutable_auth_parameters())["UserId"] = userId;
    (*login->mutable_auth_parameters())["Ticket"] = quorlan::rooms::SignTicket(
        kSecret, userId,
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
    return envelope.SerializeAsString();
}

// Binding to port 0 makes the kernel choose an unused port. The acceptor closes on return, which
// leaves the number free for the service to bind.
std::uint16_t FreePort() {
    net::io_context ioc;
    tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

// Reads the VmRSS line of /proc/<pid>/status. After the six characters of the label, stol skips
// the blanks and stops before the unit, so "VmRSS:   20480 kB" gives 20480. The result is 0 when
// the process is gone or the line is absent.
long ResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// A file that cannot be opened counts as 0 lines, and a last line without a newline counts as one.
// Memory uses a count above 0 as a sign that the service has started; Descriptors takes the
// difference of two counts.
std::size_t LineCount(const fs::path& file) {
    std::ifstream in(file);
    std::size_t lines = 0;
    std::string line;
    while (std::getline(in, line)) ++lines;
    return lines;
}

// A service process with its output in a log file and, when `fileLimit` > 0, that open-file
// limit as both its soft and hard limit (so it cannot raise it).
struct Process {
    pid_t pid = 0;
    fs::path log;
    // Returns right after the fork, without waiting for the program to start or to listen. Callers
    // must poll the port before they measure anything.
    Process(const std::vector<std::string>& argv, fs::path logFile, rlim_t fileLimit = 0)
        : log(std::move(logFile)) {
        pid = fork();
        if (pid == 0) {
            // O_TRUNC empties the log, so line counts belong to this process alone. Standard
            // output and error are duplicates of one descriptor and share its file offset, so
            // neither overwrites the other.
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            // Set in the child, so the benchmark keeps its own higher limit. Resource limits
            // survive execv and therefore hold for the service from its first instruction.
            if (fileLimit > 0) {
                rlimit limit{fileLimit, fileLimit};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            // execv wants a null-terminated array of mutable pointers. They point into the strings
            // of `argv`, which stay alive up to the call.
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            // execv does not search PATH, so the first argument must be a path to the binary. It
            // returns only on failure; _exit then ends the child without running the parent's exit
            // handlers or flushing its copied output buffers a second time.
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Process() {
        // A failed fork leaves -1 here, and kill(-1) would signal every process this user may
        // signal.
        if (pid <= 0) return;
        // The service gets no chance to shut down in an orderly way. The wait afterwards reaps the
        // child, so no zombie is left and its port and memory are released before the next service
        // starts.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
};

// A plain TCP connection to 127.0.0.1:port, made within `timeout`; -1 when not.
int ConnectWithin(std::uint16_t port, std::chrono::milliseconds timeout,
                  const char* from = nullptr) {
    // Non-blocking, so that connect returns at once and the poll below bounds the wait.
    // Close-on-exec keeps the flood's sockets out of any service started later.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // EINPROGRESS is the normal answer of a non-blocking connect; any other error is final.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    // A refused connection also makes the socket ready, so poll returning 1 does not prove
    // success. SO_ERROR tells the two apart: it is 0 only if the connection was made.
    pollfd writable{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (::poll(&writable, 1, static_cast<int>(timeout.count())) != 1 ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    // Back to blocking mode, so that the send in Exchange waits for buffer space instead of
    // failing. Its reads are bounded by poll.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Sends `request` and reads the reply's status code within `timeout`; 0 when none came.
int Exchange(int fd, const std::string& request, std::chrono::milliseconds timeout) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE. A
    // request sent only in part counts as no reply.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return 0;
    }
    std::string reply;
    char buffer[512];
    // One deadline covers all the reads, so a service that sends its reply a few bytes at a time
    // cannot stretch the wait beyond `timeout`.
    const auto giveUp = Clock::now() + timeout;
    // Only the status line is needed. Whatever follows it may stay unread, because the callers
    // either close the connection or leave it idle.
    while (reply.find("\r\n") == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1)
            return 0;
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 means that the peer closed before finishing the status line, which is how a dropped
        // connection looks.
        if (n <= 0) return 0;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    // "HTTP/1.1 " is 9 characters long, so for "HTTP/1.1 101 Switching Protocols" atoi starts at
    // "101" and stops at the blank.
    return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0;
}

// With "Connection: close" each probe is a connection of its own, so the service needs a free
// descriptor to answer it. That is what the descriptor flood puts to the test.
const std::string kHealth = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
// Written out by hand so that a waiting client costs this process just a descriptor, not a whole
// WebSocket stream. Only the 101 in the reply is checked.
const std::string kUpgrade =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// Allows 1 s to connect and 1 s for the status, so a failing probe can take about 2 s. It speaks
// plain HTTP and therefore suits only services started without TLS.
bool HealthAnswers(std::uint16_t port) {
    const int fd = ConnectWithin(port, std::chrono::milliseconds(1000));
    if (fd < 0) return false;
    const bool ok = Exchange(fd, kHealth, std::chrono::milliseconds(1000)) == 200;
    ::close(fd);
    return ok;
}

// While nothing listens, a connect on loopback is refused at once, so 500 tries 20 ms apart give
// the service about 10 s. It returns in either case; a service that never came up then shows as
// unanswered probes or failed logins.
void WaitHealthy(std::uint16_t port) {
    for (int i = 0; i < 500 && !HealthAnswers(port); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// `dir` must hold cert.pem and key.pem before a service is started with TLS. Config and log names
// contain the port, which keeps the files of different runs apart.
struct Services {
    fs::path dir;
    fs::path rooms;
    fs::path backend;

    // `extraToml` is appended after the base settings. It must consist of whole lines and must not
    // repeat a key written here, since TOML forbids defining a key twice.
    std::unique_ptr<Process> StartRooms(std::uint16_t port, const std::string& extraToml, bool tls,
                                        rlim_t fileLimit = 0) const {
        const auto config = dir / ("rooms-" + std::to_string(port) + ".toml");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the config before the service is started to read it.
        std::ofstream(config) << "address = \"127.0.0.1\"\nport = " << port
                              << "\nthreads = 2\nlog_level = \"info\"\nticket_secret = \""
                              << kSecret << "\"\n"
                              << (tls ? "cert_file = \"" + (dir / "cert.pem").string() +
                                            "\"\nkey_file = \"" + (dir / "key.pem").string() +
                                            "\"\n"
                                      : "dev_plain_ws = true\n")
                              << extraToml;
        auto process = std::make_unique<Process>(
            std::vector<std::string>{rooms.string(), "--config", config.string()},
            dir / ("rooms-" + std::to_string(port) + ".log"), fileLimit);
        return process;
    }

    std::unique_ptr<Process> StartBackend(std::uint16_t port, bool tls,
                                          rlim_t fileLimit = 0) const {
        // This service takes its settings from the command line rather than a config file. The
        // first element is the path that execv runs.
        std::vector<std::string> argv = {
            backend.string(), "--listen", "127.0.0.1",  "--port",   std::to_string(port),
            "--threads",      "2",        "--database", ":memory:", "--no-access-log"};
        if (tls) {
            argv.insert(argv.end(), {"--tls-certificate", (dir / "cert.pem").string(),
                                     "--tls-private-key", (dir / "key.pem").string()});
        } else {
            argv.push_back("--insecure-http");
        }
        return std::make_unique<Process>(argv, dir / ("backend-" + std::to_string(port) + ".log"),
                                         fileLimit);
    }
};

// ---- descriptors ---------------------------------------------------------------------------

void Descriptors(const Services& services, int connections, int seconds) {
    std::cout << "\n== " << connections
              << " idle TCP connections at an open-file limit of 1024 (soft and hard) ==\n";
    // `process` is destroyed at the end of each pass, so the first service is dead before the
    // second one starts.
    for (const char* name : {"quorlan-rooms", "quorlan-backend"}) {
        const auto port = FreePort();
        auto process = std::string(name) == "quorlan-rooms"
                           ? services.StartRooms(port, "", false, 1024)
                           : services.StartBackend(port, false, 1024);
        WaitHealthy(port);
        // Each true answer adds 1. With quick answers this makes about four probes a second;
        // failing ones wait for their timeouts and stretch the run.
        auto probe = [&](int count) {
            int answered = 0;
            for (int i = 0; i < count; ++i) {
                answered += HealthAnswers(port);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            return answered;
        };
        // With the default 8 seconds this is 32 probes during the flood and 16 before it.
        const int probes = seconds * 4;
        const int before = probe(probes / 2);
        std::vector<int> idle;
        for (int i = 0; i < connections; ++i) {
            const int fd = ConnectWithin(port, std::chrono::milliseconds(200));
            // The kernel completes connections in the listen backlog before the service accepts
            // them, so this counts established connections, not accepted ones.
            if (fd >= 0) idle.push_back(fd);
        }
        // The readings start once the flood is in place, so the cost of opening the connections is
        // left out and only the time spent under it counts.
        const double cpu0 = ::quorlan::bench::ProcessCpuSeconds(process->pid);
        const auto lines0 = LineCount(process->log);
        const auto t0 = Clock::now();
        const int during = probe(probes);
        // The real duration is measured because unanswered probes make it longer than `seconds`.
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        // Percent of one core: 4 s of CPU time in 8 s gives 50. A service with two busy threads
        // can go above 100.
        const double cpu = (::quorlan::bench::ProcessCpuSeconds(process->pid) - cpu0) / wall * 100;
        const auto lines = LineCount(process->log) - lines0;
        // The descriptors have to stay open until all readings are taken; closing them ends the
        // flood.
        for (int fd : idle) ::close(fd);
        // Recovery may take a while, so up to 40 probes are made with 250 ms between them, and the
        // first answer is enough.
        const bool after = [&] {
            for (int i = 0; i < 40; ++i) {
                if (HealthAnswers(port)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            return false;
        }();
        // The ratio compares shares, since the two phases differ in length: 24 of 32 during and 16
        // of 16 before give 0.75 / 1.00 = 0.75. Without any answer before the flood it is printed
        // as 0.
        std::printf(
            "%-16s %5zu connected; /healthz answered %d/%d during the flood (before: %d/%d, "
            "ratio %.2f), CPU %.1f %%, %zu log lines in %.1f s; answers after: %s\n",
            name, idle.size(), during, probes, before, probes / 2,
            before > 0 ? (static_cast<double>(during) / probes) /
                             (static_cast<double>(before) / (probes / 2))
                       : 0.0,
            cpu, lines, wall, after ? "yes" : "NO");
    }
}

// ---- logins --------------------------------------------------------------------------------

// A real client: WebSocket from `from`, a login with a good ticket; true when accepted.
bool RealLogin(std::uint16_t port, const std::string& userId, const char* from) {
    try {
        net::io_context ioc;
        websocket::stream<tcp::socket> ws(ioc);
        ws.next_layer().open(tcp::v4());
        ws.next_layer().bind(tcp::endpoint(net::ip::make_address(from), 0));
        ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        ws.handshake("127.0.0.1", "/");
        // Serialized protobuf is not valid UTF-8 in general, which a text message would require.
        ws.binary(true);
        ws.write(net::buffer(LoginBytes(userId)));
        beast::flat_buffer buffer;
        ws.read(buffer);
        wire::ServerBatch batch;
        const auto data = buffer.cdata();
        batch.ParseFromArray(data.data(), static_cast<int>(data.size()));
        // The size check comes first because envelopes(0) needs an element; an empty batch counts
        // as refused. The connection ends with this function, so successive logins do not pile up.
        return batch.envelopes_size() > 0 && batch.envelopes(0).login_result().ok();
    } catch (const std::exception&) {
        // A refused connection, a rejected upgrade and a close before the reply all count alike as
        // not admitted.
        return false;
    }
}

void Logins(const Services& services, int pending, int logins) {
    std::cout << "\n== " << pending << " connections from 127.0.0.1 that never log in, then "
              << logins << " real logins from 127.0.0.2 ==\n";
    struct Variant {
        const char* name;
        std::string toml;
    };
    // Giving the total, pending and per-address limits the same number lets the waiting
    // connections use up everything: with 10,000 of them, all three limits are 10,000.
    const std::string shared = std::to_string(pending);
    // The budget variant must stay first, because the later one is compared with its result. Both
    // set the login timeout to ten minutes, meant to outlast the run so that the waiting
    // connections keep their places.
    const Variant variants[] = {
        {"pending budget (defaults)", "login_timeout_ms = 600000\n"},
        {"one shared limit", "login_timeout_ms = 600000\nmax_connections = " + shared +
                                 "\nmax_pending_logins = " + shared +
                                 "\nmax_pending_per_address = " + shared + "\n"},
    };
    int admittedWithBudget = 0;
    for (const auto& variant : variants) {
        const auto port = FreePort();
        auto process = services.StartRooms(port, variant.toml, false);
        WaitHealthy(port);
        std::vector<int> waiting;
        int upgraded = 0;
        for (int i = 0; i < pending; ++i) {
            const int fd = ConnectWithin(port, std::chrono::milliseconds(1000));
            if (fd < 0) continue;
            // Waiting for each 101 makes sure that the service has taken the connection as a
            // WebSocket before the real logins begin. Refused ones are closed at once and hold
            // nothing.
            if (Exchange(fd, kUpgrade, std::chrono::milliseconds(2000)) == 101) {
                ++upgraded;
                waiting.push_back(fd);
            } else {
                ::close(fd);
            }
        }
        int admitted = 0;
        for (int i = 0; i < logins; ++i) {
            admitted += RealLogin(port, "player-" + std::to_string(i), "127.0.0.2");
        }
        if (admittedWithBudget == 0) admittedWithBudget = admitted;
        std::printf("%-26s %5d of %d waiting connections upgraded; real logins admitted %d/%d",
                    variant.name, upgraded, pending, admitted, logins);
        // Compares addresses to recognize the first variant, which works only because the loop
        // takes its elements by reference.
        if (&variant != &variants[0]) {
            // Avoids dividing by zero. With 52 admitted under the budget and 13 here, the line
            // says 4.00x.
            if (admitted > 0) {
                std::printf(" (the budget admits %.2fx as many)",
                            static_cast<double>(admittedWithBudget) / admitted);
            } else {
                std::printf(" (the budget admits %d, this none)", admittedWithBudget);
            }
        }
        std::printf("\n");
        for (int fd : waiting) ::close(fd);
    }
}

// ---- memory --------------------------------------------------------------------------------

using TlsStream = beast::ssl_stream<tcp::socket>;

// Opens `count` TLS connections on `threads` threads; `open` makes one ready (handshake and
// whatever the service needs) and keeps it.
template <typename Connection>
std::vector<std::unique_ptr<Connection>> OpenMany(
    int count, const std::function<std::unique_ptr<Connection>(int)>& open) {
    constexpr int kThreads = 8;
    // One list per thread, so the threads can append without a lock. They are merged only after
    // the joins.
    std::vector<std::vector<std::unique_ptr<Connection>>> parts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `open` runs on all eight threads at once, so it may touch shared state only in ways that
        // allow this.
        threads.emplace_back([&, t] {
            // Thread t takes t, t + 8, t + 16 and so on. For 3,000 connections that is 375 each,
            // and no index is used twice.
            for (int i = t; i < count; i += kThreads) {
                // A null result marks a failed connection and is dropped, so the size of the final
                // list is the number that succeeded.
                if (auto c = open(i)) parts[static_cast<std::size_t>(t)].push_back(std::move(c));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<std::unique_ptr<Connection>> all;
    for (auto& part : parts) {
        for (auto& c : part) all.push_back(std::move(c));
    }
    return all;
}

// The flood's connections share one I/O context (only blocking calls are made on it) and
// one TLS context, so that the load generator itself stays small.
struct RoomsConnection {
    // Optional because the stream has no default constructor: it is built inside the `try` of
    // `open`, where a failure can be caught.
    std::optional<websocket::stream<TlsStream>> ws;
};

struct BackendConnection {
    std::optional<TlsStream> stream;
};

void Memory(const Services& services, int connections, int floods) {
    std::cout << "\n== " << floods << " floods of " << connections
              << " TLS connections, each closed again: resident size ==\n";
    // Both contexts are declared outside the loops because the streams refer to them and must be
    // destroyed first. No peer verification is configured, so the self-signed certificate made in
    // main is accepted.
    net::io_context ioc;
    ssl::context tls{ssl::context::tls_client};
    for (const char* name : {"quorlan-rooms", "quorlan-backend"}) {
        const bool rooms = std::string(name) == "quorlan-rooms";
        const auto port = FreePort();
        auto process =
            rooms ? services.StartRooms(port, "", true) : services.StartBackend(port, true);
        // The health probe speaks plain HTTP, so readiness is judged here by a first log line
        // together with a TCP connection that succeeds.
        for (int i = 0; i < 500; ++i) {
            if (LineCount(process->log) > 0 &&
                ConnectWithin(port, std::chrono::milliseconds(100)) >= 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Lets the start-up settle before the resident size is taken as the baseline.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const long start = ResidentKb(process->pid);
        long peak = start;
        std::vector<long> after;
        // Overwritten by each flood, so the printed number is that of the last one.
        int opened = 0;
        for (int flood = 0; flood < floods; ++flood) {
            if (rooms) {
                auto open = [&](int i) -> std::unique_ptr<RoomsConnection> {
                    auto c = std::make_unique<RoomsConnection>();
                    try {
                        c->ws.emplace(ioc, tls);
                        // The TCP socket lies beneath the TLS and WebSocket layers. They must be
                        // brought up from the bottom: connect, TLS handshake, then WebSocket
                        // upgrade.
                        auto& lowest = beast::get_lowest_layer(*c->ws);
                        lowest.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
                        c->ws->next_layer().handshake(ssl::stream_base::client);
                        c->ws->handshake("127.0.0.1", "/");
                        c->ws->binary(true);
                        // Flood number and index together make each user id unique, as in
                        // "flood-1-42", so no login repeats an earlier one.
                        c->ws->write(net::buffer(LoginBytes("flood-" + std::to_string(flood) + "-" +
                                                            std::to_string(i))));
                        beast::flat_buffer buffer;
                        // Waits for the service's answer, so the login has been processed before
                        // the memory is read. The content of the answer is not checked.
                        c->ws->read(buffer);
                        return c;
                    } catch (const std::exception&) {
                        return nullptr;
                    }
                };
                // `all` keeps every connection open while the resident size is read. It goes out
                // of scope at the end of this block, and that is what closes the flood.
                auto all = OpenMany<RoomsConnection>(connections, open);
                opened = static_cast<int>(all.size());
                peak = std::max(peak, ResidentKb(process->pid));
            } else {
                auto open = [&](int) -> std::unique_ptr<BackendConnection> {
                    auto c = std::make_unique<BackendConnection>();
                    try {
                        c->stream.emplace(ioc, tls);
                        c->stream->next_layer().connect(
                            tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
                        c->stream->handshake(ssl::stream_base::client);
                        // 11 stands for HTTP/1.1, where connections stay open by default, so the
                        // service keeps this one after replying.
                        http::request<http::empty_body> request(http::verb::get, "/healthz", 11);
                        request.set(http::field::host, "127.0.0.1");
                        http::write(*c->stream, request);
                        beast::flat_buffer buffer;
                        http::response<http::string_body> response;
                        // Reading the whole response makes sure the request is finished and the
                        // connection idle when the memory is read.
                        http::read(*c->stream, buffer, response);
                        return c;
                    } catch (const std::exception&) {
                        return nullptr;
                    }
                };
                auto all = OpenMany<BackendConnection>(connections, open);
                opened = static_cast<int>(all.size());
                peak = std::max(peak, ResidentKb(process->pid));
            }
            // The connections are gone; the service notices within moments.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            // One reading per flood: sizes that level off point to memory being reused, sizes that
            // climb with every flood to memory being kept.
            after.push_back(ResidentKb(process->pid));
        }
        // From 20 MB at the start, 200 MB at the peak and 50 MB at the end, the ratios are 0.25
        // and 2.50. They use the last flood's reading, so `floods` must be at least 1.
        std::printf(
            "%-16s %d connections a flood; resident MB: start %.0f, peak %.0f, after each flood",
            name, opened, static_cast<double>(start) / 1024, static_cast<double>(peak) / 1024);
        for (long kb : after) std::printf(" %.0f", static_cast<double>(kb) / 1024);
        std::printf("; after / peak %.2f, after / start %.2f\n",
                    static_cast<double>(after.back()) / static_cast<double>(peak),
                    static_cast<double>(after.back()) / static_cast<double>(start));
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"quorlan-floods-bench: the services under floods of connections"};
    std::string only;
    int connections = 3000;
    int pending = 10000;
    int logins = 52;
    int floods = 3;
    int seconds = 8;
    app.add_option("--only", only, "descriptors, logins or memory");
    app.add_option("--connections", connections, "idle connections / connections per flood");
    app.add_option("--pending", pending, "connections that never log in");
    app.add_option("--logins", logins, "real logins during the login flood");
    app.add_option("--floods", floods, "floods in the memory run");
    app.add_option("--seconds", seconds, "length of the descriptor flood");
    // Set before parsing, because CLI11 overwrites a variable only when its option is given.
    std::string roomsBinary = QUORLAN_ROOMS_BINARY;
    std::string backendBinary = QUORLAN_BACKEND_BINARY;
    app.add_option("--rooms", roomsBinary, "quorlan-rooms to run (default: this build's)");
    app.add_option("--backend", backendBinary, "quorlan-backend to run (default: this build's)");
    CLI11_PARSE(app, argc, argv);
    // A write to a connection that the service has closed then returns an error instead of ending
    // the benchmark. An ignored signal stays ignored across execv, so the services start with it
    // ignored too.
    signal(SIGPIPE, SIG_IGN);
    // This process needs one descriptor per open connection, 10,000 by default in the login flood.
    // Services started without a `fileLimit` inherit its limits.
    quorlan::services::RaiseOpenFileLimit();

    Services services;
    services.rooms = roomsBinary;
    services.backend = backendBinary;
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and
    // `folder` holds the real name afterwards.
    std::string folder = (fs::temp_directory_path() / "quorlan-floods-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    services.dir = folder;
    // -nodes leaves the key unencrypted, so the services can load it without a passphrase. The
    // single quotes keep a temporary path with blanks in one piece for the shell.
    const std::string cert =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
        "-nodes -days 1 -subj /CN=localhost -keyout '" +
        (services.dir / "key.pem").string() + "' -out '" + (services.dir / "cert.pem").string() +
        "' >/dev/null 2>&1";
    if (std::system(cert.c_str()) != 0) {
        std::cerr << "openssl could not make a certificate\n";
        return 1;
    }
    // The tests run one after another, so their loads do not mix. A name other than these three
    // selects none of them.
    if (only.empty() || only == "descriptors") Descriptors(services, connections, seconds);
    if (only.empty() || only == "logins") Logins(services, pending, logins);
    if (only.empty() || only == "memory") Memory(services, connections, floods);
    // Each test has ended its services by now, so nothing still writes here. The configs and logs
    // go too; copy them out earlier if they are needed.
    fs::remove_all(services.dir);
    return 0;
}
