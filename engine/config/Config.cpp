/*
 * Holds one parsed TOML table and answers typed lookups by dotted key. LoadFile reads the text and
 * hands it to LoadText, which replaces the whole table, so settings from two loads are not merged.
 * Each getter returns the caller's fallback when the key is absent or its value has the wrong
 * type.
 */
#include "engine/config/Config.h"

#include <toml++/toml.h>

#include <fstream>

#include "engine/log/Log.h"

namespace engine {

struct Config::Impl {
    toml::table table;
};

Config::Config() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it. A
// moved-from Config has no table and must not be read.
Config::~Config() = default;
Config::Config(Config&&) noexcept = default;
Config& Config::operator=(Config&&) noexcept = default;

Config& Config::Instance() {
    static Config config;
    return config;
}

bool Config::LoadText(const std::string& text, const std::string& sourceName) {
    try {
        // The parse finishes before the assignment, so malformed text leaves the earlier table
        // untouched.
        impl_->table = toml::parse(text, sourceName);
        return true;
    } catch (const toml::parse_error& e) {
        log::Error("settings in {} ignored: {} (line {})", sourceName, e.description(),
                   e.source().begin.line);
        return false;
    }
}

bool Config::LoadFile(const std::filesystem::path& path) {
    std::error_code ec;
    // With the error code this overload does not throw; a path that cannot be examined is treated
    // as missing.
    if (!std::filesystem::exists(path, ec)) {
        log::Info("no settings file at {}; using defaults", path.string());
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        log::Error("settings file {} cannot be read; using defaults", path.string());
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadText(text, path.string());
}

namespace {
toml::node_view<const toml::node> At(const toml::table& t, const std::string& key) {
    // A path that leads nowhere gives an empty view, which the getters can query without a check.
    return t.at_path(key);
}
}  // namespace

bool Config::Has(const std::string& key) const {
    return static_cast<bool>(At(impl_->table, key));
}

std::string Config::GetString(const std::string& key, const std::string& fallback) const {
    return At(impl_->table, key).value_or(fallback);
}

std::int64_t Config::GetInt(const std::string& key, std::int64_t fallback) const {
    auto node = At(impl_->table, key);
    // The exact form does no conversion: 3.0 is not taken as 3.
    if (auto v = node.value_exact<std::int64_t>()) return *v;
    return fallback;
}

double Config::GetFloat(const std::string& key, double fallback) const {
    auto node = At(impl_->table, key);
    if (auto v = node.value<double>()) return *v;  // whole numbers are accepted too
    return fallback;
}

bool Config::GetBool(const std::string& key, bool fallback) const {
    auto node = At(impl_->table, key);
    if (auto v = node.value_exact<bool>()) return *v;
    return fallback;
}

std::vector<std::int64_t> Config::GetIntList(const std::string& key,
                                             std::vector<std::int64_t> fallback) const {
    const auto* arr = At(impl_->table, key).as_array();
    // Only a missing or non-array value gets the fallback; an empty array yields an empty list.
    if (!arr) return fallback;
    std::vector<std::int64_t> out;
    for (const auto& el : *arr) {
        auto v = el.value_exact<std::int64_t>();
        if (!v) {
            log::Warn("setting {} has an element that is not a whole number; using the default",
                      key);
            // One bad element discards those already collected: [1, 2, "x"] gives the fallback,
            // not [1, 2].
            return fallback;
        }
        out.push_back(*v);
    }
    return out;
}

std::vector<std::string> Config::GetStringList(const std::string& key,
                                               std::vector<std::string> fallback) const {
    const auto* arr = At(impl_->table, key).as_array();
    if (!arr) return fallback;
    std::vector<std::string> out;
    for (const auto& el : *arr) {
        auto v = el.value_exact<std::string>();
        if (!v) {
            log::Warn("setting {} has an element that is not text; using the default", key);
            return fallback;
        }
        out.push_back(*v);
    }
    return out;
}

}  // namespace engine
