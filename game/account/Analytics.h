#pragma once

// The game's analytics: named events without parameters, recorded on this machine as JSON
// lines ({"time": "...", "event": "..."}) in a file of the data folder. Nothing leaves the
// machine. A start-up check makes sure the file can be written.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/Component.h"

namespace game {

class Analytics {
 public:
    enum class Status { Available, UnavailableOther };

    static Analytics& Instance();

    // Where events go; empty keeps them in the log only.
    void Open(std::filesystem::path file);
    const std::filesystem::path& file() const { return file_; }
    // Checks, and where needed repairs, what recording needs: the file's folder exists and
    // the file takes an append.
    Status CheckAndFixDependencies();
    // Appends one event; a failure to write is logged and loses only that event.
    void LogEvent(const std::string& name);

    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };

 private:
    std::filesystem::path file_;
};

const char* ToString(Analytics::Status status);

// 1.3 seconds after it is created, checks the analytics and logs "Remote config ready!", or
// an error naming the status.
class AnalyticsStartup : public engine::Component {
 public:
    static constexpr float kDelay = 1.3f;

 protected:
    void Start() override;
};

}  // namespace game
