#pragma once

// The player's persistent key/value store: 32-bit integers, floats and texts by key.
//
// Values live in memory and reach the disk only through Save(), which replaces the file
// atomically (temporary file in the same folder, fsync, rename, fsync of the folder), so a
// crash leaves either the old file or the new one, never a torn one. The file is JSON with
// one typed entry a key, for example {"coins": {"int": 1200}, "sfx": {"float": 0.5}}.
//
// A file that cannot be read or parsed is reported, moved aside next to the original
// ("prefs.json.corrupt-20260101T120000Z") and never overwritten; the store then starts
// empty. If it cannot be moved aside, Save() refuses to write, so nothing is lost silently.
//
// Main thread only, like all game code.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace engine {

class Prefs {
 public:
    static constexpr std::chrono::seconds kStaleTemporaryAge{60};

    // Loads the store from `file` (absent file: empty store). An empty path gives a store
    // that lives in memory only; its Save() succeeds without writing anything.
    explicit Prefs(std::filesystem::path file);

    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    // A getter returns the default when the key is absent or holds a value of another type.
    int GetInt(const std::string& key, int defaultValue = 0) const;
    float GetFloat(const std::string& key, float defaultValue = 0.0f) const;
    std::string GetString(const std::string& key, const std::string& defaultValue = "") const;

    // A setter replaces whatever the key held, of any type.
    void SetInt(const std::string& key, int value);
    void SetFloat(const std::string& key, float value);
    void SetString(const std::string& key, const std::string& value);

    bool HasKey(const std::string& key) const;
    void DeleteKey(const std::string& key);
    void DeleteAll();

    // Writes every value to the file. Returns false (and logs an error) when the file could
    // not be written; the values stay in memory and the previous file stays as it was.
    bool Save();

    bool HasUnsavedChanges() const { return dirty_; }
    const std::filesystem::path& Path() const { return file_; }
    // Where an unreadable file was moved on load; empty when none was.
    const std::filesystem::path& SetAsidePath() const { return setAside_; }

    // The process-wide store that game code reaches statically. Open() loads (or replaces)
    // it, Instance() returns it and throws std::logic_error when the app has not opened one,
    // Close() saves unsaved changes and drops it.
    static Prefs& Open(std::filesystem::path file);
    static Prefs& Instance();
    static bool IsOpen();
    static void Close();

 private:
    using Value = std::variant<int, float, std::string>;

    void Load();
    void SetAside(const char* reason);
    // Removes the temporary copies that saves cut short (the program killed mid-save) left
    // beside the file; copies younger than kStaleTemporaryAge are left to their writer.
    void RemoveStaleTemporaries();

    std::filesystem::path file_;
    std::filesystem::path setAside_;
    std::map<std::string, Value> values_;
    bool dirty_ = false;
    // Set when an unreadable file could not be moved aside: writing would destroy it.
    bool blocked_ = false;
};

}  // namespace engine
