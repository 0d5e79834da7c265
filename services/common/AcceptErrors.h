#pragma once

// What both services' accept loops do when an accept fails: the guard decides whether the
// descriptor table is full (it then sheds the waiting connections and names a pause), the
// failure is logged at most once a second with a count of the lines held back, and a pause
// waits on a timer instead of spinning. Header-only: it is Asio, which the compiled code of
// services/common stays free of.

#include <spdlog/spdlog.h>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <utility>

#include "services/common/Descriptors.h"

namespace quorlan::services {

// Handles a failed accept on `acceptor`. Returns true when the loop accepts again at once;
// false when it must not: the acceptor is closing, or `resume` has been scheduled on `pause`
// to run once the guard's pause is over (and the acceptor still open).
template <typename Acceptor, typename Resume>
bool ContinueAfterAcceptError(const boost::system::error_code& error, Acceptor& acceptor,
                              AcceptGuard& guard, LogLimiter& log, boost::asio::steady_timer& pause,
                              Resume resume) {
    if (error == boost::asio::error::operation_aborted || !acceptor.is_open()) return false;
    const auto wait = guard.OnError(error.value());
    std::uint64_t suppressed = 0;
    if (log.Allow(LogLimiter::Clock::now(), suppressed)) {
        spdlog::warn("event=accept_failed error=\"{}\" pause_ms={} suppressed={}", error.message(),
                     wait.count(), suppressed);
    }
    if (wait.count() == 0) return true;
    // Out of descriptors: wait for some to be freed instead of spinning.
    pause.expires_after(wait);
    pause.async_wait([&acceptor, resume = std::move(resume)](boost::system::error_code waited) {
        if (!waited && acceptor.is_open()) resume();
    });
    return false;
}

}  // namespace quorlan::services
