#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "services/common/Descriptors.h"
#include "services/common/MemoryReturn.h"
#include "tests/services/common/FullDescriptorTable.h"

namespace quorlan::services {
namespace {

using namespace std::chrono_literals;

// A listening socket on an ephemeral loopback port, non-blocking as under an event loop.
struct Listener {
    int fd = -1;
    unsigned short port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(fd, 16), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
};

TEST(AcceptGuard, AFullTableShedsTheWaitingConnectionsAndPausesLongerEachTime) {
    Listener listener;
    std::atomic<std::uint64_t> shed{0};
    AcceptGuard guard(listener.fd, shed);
    const int first = testing::ConnectLoopback(listener.port);
    const int second = testing::ConnectLoopback(listener.port);
    std::vector<std::chrono::milliseconds> pauses;
    {
        testing::FullDescriptorTable full;
        ASSERT_EQ(::accept(listener.fd, nullptr, nullptr), -1);
        ASSERT_EQ(errno, EMFILE);
        pauses.push_back(guard.OnError(EMFILE));  // both waiting connections are shed
        pauses.push_back(guard.OnError(EMFILE));  // nothing waits any more: nothing is shed
        pauses.push_back(guard.OnError(EMFILE));
    }
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{10ms, 20ms, 40ms}));
    EXPECT_EQ(shed.load(), 2u);
    // Both clients were closed cleanly: they read the end of the stream.
    EXPECT_TRUE(testing::ReadsEndOfStream(first));
    EXPECT_TRUE(testing::ReadsEndOfStream(second));
    // The spare is back, and an accept that works starts the pauses over.
    guard.OnAccepted();
    EXPECT_EQ(guard.OnError(ENFILE), 10ms);
    EXPECT_EQ(guard.OnError(ECONNABORTED), 0ms);  // one connection's trouble: no pause
    ::close(first);
    ::close(second);
}

// Under load the accept loop may handle an exhaustion error only after descriptors have been
// freed and a new client has connected: that client can be served and must not be shed.
TEST(AcceptGuard, AnErrorThatFreedDescriptorsHaveOutdatedShedsNobody) {
    Listener listener;
    std::atomic<std::uint64_t> shed{0};
    AcceptGuard guard(listener.fd, shed);
    const int client = testing::ConnectLoopback(listener.port);
    ASSERT_GE(client, 0);
    pollfd queued{listener.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&queued, 1, 20000), 1);  // the connection waits to be accepted
    EXPECT_EQ(guard.OnError(EMFILE), 10ms);
    EXPECT_EQ(shed.load(), 0u);
    const int served = ::accept(listener.fd, nullptr, nullptr);
    EXPECT_GE(served, 0);  // still waiting for the accept loop
    ::close(served);
    ::close(client);
}

TEST(AcceptGuard, TheLimitIsRaisedToTheHardLimit) {
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 256);
    setrlimit(RLIMIT_NOFILE, &low);
    const FileLimit limit = RaiseOpenFileLimit();
    EXPECT_EQ(limit.before, low.rlim_cur);
    EXPECT_EQ(limit.now, saved.rlim_max);
    rlimit after{};
    getrlimit(RLIMIT_NOFILE, &after);
    EXPECT_EQ(after.rlim_cur, saved.rlim_max);
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(LogLimiter, OneLineAnIntervalCarriesTheCountHeldBack) {
    LogLimiter limiter(1000ms);
    const LogLimiter::Clock::time_point t0{};
    std::uint64_t suppressed = 99;
    EXPECT_TRUE(limiter.Allow(t0, suppressed));
    EXPECT_EQ(suppressed, 0u);
    for (int i = 1; i <= 500; ++i) EXPECT_FALSE(limiter.Allow(t0 + i * 1ms, suppressed));
    EXPECT_FALSE(limiter.Allow(t0 + 999ms, suppressed));
    EXPECT_TRUE(limiter.Allow(t0 + 1000ms, suppressed));
    EXPECT_EQ(suppressed, 501u);
    EXPECT_TRUE(limiter.Allow(t0 + 5000ms, suppressed));
    EXPECT_EQ(suppressed, 0u);
}

TEST(MemoryReturner, TrimsOnceTheCountHasFallenToHalfItsPeak) {
    int trims = 0;
    MemoryReturner returner([&] { ++trims; });
    // A burst to 2,000 and back: one trim on the way down, when 1,000 remain.
    for (int live = 1; live <= 2000; ++live) returner.OnConnections(live);
    for (int live = 1999; live > 1000; --live) returner.OnConnections(live);
    EXPECT_EQ(trims, 0);
    returner.OnConnections(1000);
    EXPECT_EQ(trims, 1);
    // From the new peak of 1,000, the next comes at 500.
    for (int live = 999; live >= 500; --live) returner.OnConnections(live);
    EXPECT_EQ(trims, 2);
    // Down to 200 is a drop of 300 from 500; swings of 200 after it are too small to trim.
    for (int round = 0; round < 100; ++round) {
        returner.OnConnections(200);
        returner.OnConnections(0);
    }
    EXPECT_EQ(trims, 3);
    EXPECT_EQ(returner.Trims(), 3u);
}

}  // namespace
}  // namespace quorlan::services
