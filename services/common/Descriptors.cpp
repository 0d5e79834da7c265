#include "services/common/Descriptors.h"

#include <fcntl.h>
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
        ::close(spare_);
        spare_ = -1;
        // Every connection already waiting is taken and closed, so that its client learns
        // at once instead of waiting behind the others; only waiting ones are taken, so
        // this never blocks.
        for (int i = 0; i < kMostShedAtOnce; ++i) {
            pollfd waiting{listenFd_, POLLIN, 0};
            if (::poll(&waiting, 1, 0) != 1) break;
            const int shed = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (shed < 0) break;
            shed_.fetch_add(1, std::memory_order_relaxed);
            ::close(shed);
        }
        spare_ = OpenSpare();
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
