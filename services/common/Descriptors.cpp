#include "services/common/Descriptors.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorlan::services {

FileLimit RaiseOpenFileLimit() {
    FileLimit result;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return result;
    result.before = limit.rlim_cur;
    result.hard = limit.rlim_max;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    result.now = limit.rlim_cur;
    return result;
}

namespace {

int OpenSpare() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Whether the process could open one more descriptor now (the spare held).
bool HasFreeDescriptor() {
    const int probe = OpenSpare();
    if (probe < 0) return false;
    ::close(probe);
    return true;
}

// Connections waiting in a listening socket's accept queue (Linux reports the queue's
// length as a listener's unacknowledged count); one when it cannot be told.
int WaitingConnections(int listenFd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(listenFd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 1;
    return static_cast<int>(info.tcpi_unacked);
}

}  // namespace

AcceptGuard::AcceptGuard(int listenFd, std::atomic<std::uint64_t>& shed)
    : listenFd_(listenFd), spare_(OpenSpare()), shed_(shed) {}

AcceptGuard::~AcceptGuard() {
    if (spare_ >= 0) ::close(spare_);
}

bool AcceptGuard::IsExhaustion(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

std::chrono::milliseconds AcceptGuard::OnError(int error) {
    if (!IsExhaustion(error)) return std::chrono::milliseconds(0);
    if (spare_ >= 0) {
        // The connections waiting now are taken with the spare one by one and closed at
        // once, so that their clients learn at once instead of waiting behind the others.
        // Only those: one that comes while this runs may already find room (descriptors
        // are freed on other threads) and is left to the accept loop.
        const bool outOfDescriptors = error == EMFILE || error == ENFILE;
        const int waiting = std::min(WaitingConnections(listenFd_), kMostShedAtOnce);
        for (int i = 0; i < waiting; ++i) {
            // Never blocks: only a connection that is there is taken.
            pollfd ready{listenFd_, POLLIN, 0};
            if (::poll(&ready, 1, 0) != 1) break;
            // The failed accept may be old news: when descriptors have been freed since, the
            // connection can be served, and the accept loop takes it after the pause.
            if (outOfDescriptors && HasFreeDescriptor()) break;
            ::close(spare_);
            const int shed = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (shed >= 0) {
                shed_.fetch_add(1, std::memory_order_relaxed);
                ::close(shed);
            }
            spare_ = OpenSpare();
            if (shed < 0 || spare_ < 0) break;
        }
    }
    pause_ = pause_.count() == 0 ? kFirstPause : std::min(pause_ * 2, kLongestPause);
    return pause_;
}

void AcceptGuard::OnAccepted() {
    pause_ = std::chrono::milliseconds(0);
    if (spare_ < 0) spare_ = OpenSpare();
}

bool LogLimiter::Allow(Clock::time_point now, std::uint64_t& suppressed) {
    if (any_ && now - last_ < interval_) {
        ++held_;
        return false;
    }
    any_ = true;
    last_ = now;
    suppressed = held_;
    held_ = 0;
    return true;
}

}  // namespace quorlan::services
