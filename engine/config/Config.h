#pragma once

// Read-only settings from a TOML file, looked up by dotted keys ("backend.base_url").
// A missing file is fine (every reader has a default); a malformed one is reported once
// and ignored as a whole, so one typo never leaves the game half configured.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Config {
 public:
    Config();
    ~Config();
    Config(Config&&) noexcept;
    Config& operator=(Config&&) noexcept;

    // Loads a file; returns false (and logs why) when it exists but cannot be parsed.
    bool LoadFile(const std::filesystem::path& path);
    // Loads settings from text, for tests and built-in defaults.
    bool LoadText(const std::string& text, const std::string& sourceName = "text");

    bool Has(const std::string& key) const;
    std::string GetString(const std::string& key, const std::string& fallback = {}) const;
    std::int64_t GetInt(const std::string& key, std::int64_t fallback = 0) const;
    double GetFloat(const std::string& key, double fallback = 0) const;
    bool GetBool(const std::string& key, bool fallback = false) const;
    // A list of whole numbers; the fallback when absent or when any element is not one.
    std::vector<std::int64_t> GetIntList(const std::string& key,
                                         std::vector<std::int64_t> fallback = {}) const;
    std::vector<std::string> GetStringList(const std::string& key,
                                           std::vector<std::string> fallback = {}) const;

    // The settings the running game reads; empty until the app loads a file into it.
    static Config& Instance();

 private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
