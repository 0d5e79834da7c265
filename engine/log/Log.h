#pragma once

// Logging for the whole program. The game writes information, warning and error lines;
// debug lines are for the engine's own chatter. Tests capture lines with LogCapture.

#include <spdlog/spdlog.h>

#include <mutex>
#include <string>
#include <vector>

namespace engine::log {

// The shared logger; created on first use, writing to standard error.
spdlog::logger& Logger();

template <typename... Args>
void Debug(spdlog::format_string_t<Args...> fmt, Args&&... args) {
    Logger().debug(fmt, std::forward<Args>(args)...);
}
template <typename... Args>
void Info(spdlog::format_string_t<Args...> fmt, Args&&... args) {
    Logger().info(fmt, std::forward<Args>(args)...);
}
template <typename... Args>
void Warn(spdlog::format_string_t<Args...> fmt, Args&&... args) {
    Logger().warn(fmt, std::forward<Args>(args)...);
}
template <typename... Args>
void Error(spdlog::format_string_t<Args...> fmt, Args&&... args) {
    Logger().error(fmt, std::forward<Args>(args)...);
}

// Sets the lowest level written ("debug", "info", "warn", "error", "off").
void SetLevel(const std::string& level);

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
};

// Collects every line logged while it lives (on any thread), for tests.
class LogCapture {
 public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const;
    // True when some captured line contains `fragment`.
    bool Contains(const std::string& fragment) const;
    void Clear();

 private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace engine::log
