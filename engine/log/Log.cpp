/*
 * Provides the one logger that all log calls share, and a capture that listens in on it. A
 * LogCapture adds its sink to the logger on construction and removes it on destruction.
 */
#include "engine/log/Log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>

namespace engine::log {

spdlog::logger& Logger() {
    static std::shared_ptr<spdlog::logger> logger = [] {
        auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        auto made = std::make_shared<spdlog::logger>("quorlan", sink);
        made->set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%l%$ %v");
        made->set_level(spdlog::level::info);
        return made;
    }();
    return *logger;
}

void SetLevel(const std::string& level) {
    // spdlog turns a name it does not know into "off", which silences the log.
    Logger().set_level(spdlog::level::from_str(level));
}

// Receives only lines that pass the logger's level, so debug lines are missing at the default of
// info.
struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<LogLine> lines;
    mutable std::mutex linesMutex;

 protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::lock_guard lock(linesMutex);
        // The payload is a view that is valid only during this call, so the text is copied.
        lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    Logger().sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
    auto& sinks = Logger().sinks();
    // Removes just this capture's sink; others stay attached.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<LogLine> LogCapture::Lines() const {
    std::lock_guard lock(sink_->linesMutex);
    return sink_->lines;
}

bool LogCapture::Contains(const std::string& fragment) const {
    std::lock_guard lock(sink_->linesMutex);
    return std::any_of(sink_->lines.begin(), sink_->lines.end(), [&](const LogLine& l) {
        return l.text.find(fragment) != std::string::npos;
    });
}

void LogCapture::Clear() {
    std::lock_guard lock(sink_->linesMutex);
    sink_->lines.clear();
}

}  // namespace engine::log
