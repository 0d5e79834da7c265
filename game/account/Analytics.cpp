/*
 * Keeps named events as JSON lines in the file handed to Open and mirrors each one to the engine
 * log. LogEvent works without the start-up check: it opens the file afresh for each event, so
 * nothing stays open between calls, and with no path set it stops after the log line. The check
 * creates the folder and proves the file by opening it for append, which also creates an absent
 * file.
 */
#include "game/account/Analytics.h"

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/log/Log.h"

namespace game {

Analytics& Analytics::Instance() {
    static Analytics analytics;
    return analytics;
}

const char* ToString(Analytics::Status status) {
    return status == Analytics::Status::Available ? "Available" : "UnavailableOther";
}

void Analytics::Open(std::filesystem::path file) {
    file_ = std::move(file);
}

Analytics::Status Analytics::CheckAndFixDependencies() {
    if (file_.empty()) return Status::UnavailableOther;
    // Passing an error code keeps a folder failure from throwing; the append below decides the
    // result.
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::ofstream out(file_, std::ios::app);
    return out ? Status::Available : Status::UnavailableOther;
}

void Analytics::LogEvent(const std::string& name) {
    engine::log::Info("Analytics event: {}", name);
    if (file_.empty()) return;
    const std::time_t t = std::chrono::system_clock::to_time_t(now());
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::ofstream out(file_, std::ios::app);
    // Indent -1 keeps the record on one line, and the replace handler stops a name with invalid
    // UTF-8 from making dump throw.
    out << nlohmann::json{{"time", stamp}, {"event", name}}.dump(
               -1, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
    if (!out)
        engine::log::Warn("Analytics event {} not recorded: {} cannot be written", name,
                          file_.string());
}

void AnalyticsStartup::Start() {
    Invoke("Check", kDelay, [] {
        const Analytics::Status status = Analytics::Instance().CheckAndFixDependencies();
        if (status == Analytics::Status::Available) {
            engine::log::Info("Remote config ready!");
        } else {
            engine::log::Error("Could not resolve all analytics dependencies: {}",
                               ToString(status));
        }
    });
}

}  // namespace game
