// The kernel's share of the relay's work, measured alone: one thread, pinned like the room
// server, writes N-byte messages round-robin over many loopback TCP connections, with one
// send() per message or with B messages gathered into one send(); another thread, on other
// cores, reads them all through epoll. For each batch size it prints the sends and messages
// per second and the nanoseconds of wall and thread CPU time per send, so the room service's
// figures can be set against what a core can do when it does nothing but write: at one send
// per delivered event, the sends per second here are the hard ceiling of delivered events/s.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Affinity is set for the calling thread alone, so each measuring thread calls this itself before
// its work begins. The list "0-2,5" selects CPUs 0, 1, 2 and 5; an empty list leaves the affinity
// as it was.
void Pin(const std::string& cpus) {
    if (cpus.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream in(cpus);
    for (std::string item; std::getline(in, item, ',');) {
        const auto dash = item.find('-');
        // Without a dash, `dash` is npos and substr takes the whole item, so "7" gives the one-CPU
        // range 7 to 7.
        const int from = std::stoi(item.substr(0, dash));
        const int to = dash == std::string::npos ? from : std::stoi(item.substr(dash + 1));
        for (int c = from; c <= to; ++c) CPU_SET(c, &set);
    }
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The clock counts only the calling thread, so both readings of a difference must be taken on the
// same thread.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The text comes from errno, so call this directly after the system call it judges, before another
// call can change errno.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// `count` connected loopback pairs: writers[i] sends to readers[i].
struct Pairs {
    std::vector<int> writers, readers;
    explicit Pairs(std::size_t count) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        Check(listener >= 0, "socket");
        sockaddr_in address{};
        // The port stays zero, which lets the kernel choose a free one; getsockname below reads it
        // back into `address` for the connects.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Check(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
        Check(listen(listener, 4096) == 0, "listen");
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        for (std::size_t i = 0; i < count; ++i) {
            const int w = socket(AF_INET, SOCK_STREAM, 0);
            Check(w >= 0, "socket");
            // One thread can connect and then accept because the kernel completes the handshake
            // through the listen backlog. Opening one pair at a time is what makes the accepted
            // socket the peer of `w`, and so keeps the two vectors matched by index.
            Check(connect(w, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
                  "connect");
            // Without this, Nagle's algorithm could hold back small messages and merge several
            // sends into one segment, blurring the cost of a single send.
            const int one = 1;
            setsockopt(w, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const int r = accept(listener, nullptr, nullptr);
            Check(r >= 0, "accept");
            writers.push_back(w);
            readers.push_back(r);
        }
        close(listener);
    }
    // Pairs owns its descriptors, so hand it on by reference: a copy would close the same numbers
    // a second time.
    ~Pairs() {
        for (int fd : writers) close(fd);
        for (int fd : readers) close(fd);
    }
};

// The two time figures are per send() call, not per message: 6,400 ns per send at a batch of 64 is
// 100 ns per message.
struct Result {
    double sendsPerSecond = 0;
    double messagesPerSecond = 0;
    double wallNsPerSend = 0;
    double cpuNsPerSend = 0;
};

Result Measure(Pairs& pairs, std::size_t bytes, std::size_t batch, double seconds,
               const std::string& writerCpus, const std::string& readerCpus) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        Pin(readerCpus);
        const int poll = epoll_create1(0);
        for (int fd : pairs.readers) {
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.fd = fd;
            epoll_ctl(poll, EPOLL_CTL_ADD, fd, &e);
        }
        std::vector<epoll_event> ready(256);
        std::vector<char> sink(1 << 16);
        while (!done.load(std::memory_order_relaxed)) {
            // The 50 ms timeout lets the loop look at `done` even when no data arrives.
            const int n = epoll_wait(poll, ready.data(), static_cast<int>(ready.size()), 50);
            for (int i = 0; i < n; ++i) {
                // Reads until the socket is empty. The sockets are blocking, so MSG_DONTWAIT is
                // what ends this loop instead of stalling the other connections.
                while (recv(ready[static_cast<std::size_t>(i)].data.fd, sink.data(), sink.size(),
                            MSG_DONTWAIT) > 0) {
                }
            }
        }
        close(poll);
    });

    Result result;
    std::thread writer([&] {
        Pin(writerCpus);
        // Built once before the clocks start, so the cost of gathering messages is not measured.
        // 24 bytes at a batch of 64 make one 1,536-byte send.
        const std::vector<char> message(bytes * batch, 'x');
        std::uint64_t sends = 0;
        std::size_t next = 0;
        const double cpu0 = ThreadCpuSeconds();
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        while (true) {
            // Check the clock every 256 sends only; the clock read would otherwise count.
            for (int i = 0; i < 256; ++i) {
                const int fd = pairs.writers[next];
                next = next + 1 == pairs.writers.size() ? 0 : next + 1;
                // A full socket buffer makes this call block, so wall time includes waiting for
                // the reader while thread CPU time does not. MSG_NOSIGNAL turns a broken
                // connection into an error return instead of SIGPIPE, and failed sends are not
                // counted.
                if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) > 0) ++sends;
            }
            if (Clock::now() >= end) break;
        }
        // The loop overruns `seconds` by up to one round of 256 sends, so the rates divide by the
        // time really elapsed.
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = ThreadCpuSeconds() - cpu0;
        const double n = static_cast<double>(sends);
        result.sendsPerSecond = n / wall;
        result.messagesPerSecond = n * static_cast<double>(batch) / wall;
        result.wallNsPerSend = wall * 1e9 / n;
        result.cpuNsPerSend = cpu * 1e9 / n;
    });
    // The writer must finish first: the reader has to keep draining until then, or a blocked
    // send() might never return. The join also makes `result` complete before it is returned.
    writer.join();
    done = true;
    reader.join();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Loopback TCP: the cost of one send per message against batched sends"};
    std::size_t bytes = 24;  // about one relayed 10-byte event in its WebSocket frame
    std::size_t pairsCount = 1000;
    double seconds = 2;
    std::string batches = "1,2,4,8,16,64";
    // hardware_concurrency may return 0; a floor of 2 keeps both default lists valid. With 8 CPUs
    // the writer gets "7" and the reader "0-6".
    const unsigned cpuCount = std::max(2u, std::thread::hardware_concurrency());
    std::string writerCpus = std::to_string(cpuCount - 1);
    std::string readerCpus = "0-" + std::to_string(cpuCount - 2);
    app.add_option("--bytes", bytes, "bytes of one message");
    app.add_option("--connections", pairsCount, "loopback connections written round-robin");
    app.add_option("--seconds", seconds, "length of each measurement");
    app.add_option("--batches", batches, "messages gathered into one send, a list");
    app.add_option("--writer-cpus", writerCpus, "CPUs of the writing thread (taskset list)");
    app.add_option("--reader-cpus", readerCpus, "CPUs of the reading thread (taskset list)");
    CLI11_PARSE(app, argc, argv);

    try {
        // The same connections serve all batch sizes. Each takes two descriptors, so 1,000 need
        // 2,000, and going past the process limit ends in the catch below.
        Pairs pairs(pairsCount);
        std::printf(
            "%zu-byte messages over %zu loopback connections, writer on CPU %s, reader "
            "on %s\n\n%8s %14s %14s %12s %12s\n",
            bytes, pairsCount, writerCpus.c_str(), readerCpus.c_str(), "batch", "sends/s",
            "messages/s", "wall ns/send", "cpu ns/send");
        std::stringstream in(batches);
        // Stays 0 when the list has no batch of 1, and the closing line is then left out.
        double single = 0;
        for (std::string item; std::getline(in, item, ',');) {
            const auto batch = static_cast<std::size_t>(std::stoul(item));
            const Result r = Measure(pairs, bytes, batch, seconds, writerCpus, readerCpus);
            if (batch == 1) single = r.sendsPerSecond;
            std::printf("%8zu %14.0f %14.0f %12.0f %12.0f\n", batch, r.sendsPerSecond,
                        r.messagesPerSecond, r.wallNsPerSend, r.cpuNsPerSend);
        }
        if (single > 0) {
            std::printf(
                "\nOne send per delivered event: at most %.0f delivered events/s on one "
                "core, before any WebSocket, TLS or relay work.\n",
                single);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
