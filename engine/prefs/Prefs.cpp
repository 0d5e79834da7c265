/*
 * Keeps typed settings in memory and mirrors them in one JSON file. Construction clears old
 * temporaries and loads the file; setters change only memory and mark it dirty, and Save writes
 * the whole set to a temporary that replaces the file. A file that cannot be understood is renamed
 * aside, and if even that fails, saving is blocked so its content survives. Open, Instance and
 * Close manage one shared object, and Open has to come before Instance.
 */
#include "engine/prefs/Prefs.h"

#include "engine/log/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace engine {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// These tags are written to disk, so renaming one makes existing files malformed to Load. An entry
// looks like "volume": {"float": 0.5}.
constexpr const char* kInt = "int";
constexpr const char* kFloat = "float";
constexpr const char* kString = "string";

std::unique_ptr<Prefs>& Shared() {
    static std::unique_ptr<Prefs> instance;
    return instance;
}

// The result has sixteen characters and no colons or spaces, so it fits the buffer and can be part
// of a file name.
std::string UtcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// JSON has no spelling for NaN or the infinities, so those floats are stored as text.
json FloatToJson(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return static_cast<double>(value);
}

bool FloatFromJson(const json& j, float& out) {
    if (j.is_number()) {
        double d = j.get<double>();
        // A finite double beyond the float range, such as 1e39, is refused because converting it
        // to float is undefined.
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return false;
        out = static_cast<float>(d);
        return true;
    }
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "nan")
            out = std::numeric_limits<float>::quiet_NaN();
        else if (s == "inf")
            out = std::numeric_limits<float>::infinity();
        else if (s == "-inf")
            out = -std::numeric_limits<float>::infinity();
        else
            return false;
        return true;
    }
    return false;
}

// write may take only part of the data: if 4 of 10 bytes are accepted, the loop goes on with the
// remaining 6. An interrupted call is repeated.
bool WriteAll(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

Prefs::Prefs(fs::path file) : file_(std::move(file)) {
    RemoveStaleTemporaries();
    Load();
}

// Looks for the names Save gives its temporaries: for "prefs.json" they start with
// ".prefs.json.tmp-". Both places must build that prefix alike. Failures here are not reported,
// since loading does not depend on the cleanup.
void Prefs::RemoveStaleTemporaries() {
    if (file_.empty()) return;
    const fs::path dir = file_.parent_path().empty() ? fs::path(".") : file_.parent_path();
    const std::string prefix = "." + file_.filename().string() + ".tmp-";
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // An error left in ec by this test does not end the loop, because the increment sets ec
        // anew.
        if (name.rfind(prefix, 0) != 0 || !it->is_regular_file(ec)) continue;
        // A copy written moments ago may belong to another window's save in progress.
        const auto written = fs::last_write_time(it->path(), ec);
        if (ec || now - written < kStaleTemporaryAge) continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError)) {
            log::Info("removed {}, left behind by a save that did not finish", name);
        }
    }
}

void Prefs::Load() {
    if (file_.empty()) return;
    std::error_code ec;
    auto status = fs::status(file_, ec);
    // Tested before ec, because a missing file may set ec as well and is just a first start, not
    // damage.
    if (status.type() == fs::file_type::not_found) return;
    if (ec) {
        SetAside("cannot be examined");
        return;
    }

    std::ifstream in(file_, std::ios::binary);
    std::string text;
    if (in) {
        std::ostringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    // An empty file passes this check and is set aside by the parse below.
    if (!in || in.bad() || !fs::is_regular_file(status)) {
        SetAside("cannot be read");
        return;
    }

    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        SetAside("is not a JSON object");
        return;
    }

    // Entries are collected separately and taken over only if all of them are good, so a damaged
    // file never leaves half its values loaded.
    std::map<std::string, Value> loaded;
    for (const auto& [key, entry] : doc.items()) {
        // Exactly one member is allowed, the type tag with its value, so the type is never
        // ambiguous.
        bool good = entry.is_object() && entry.size() == 1;
        if (good) {
            auto only = entry.begin();
            const std::string& type = only.key();
            const json& value = only.value();
            if (type == kInt && value.is_number_integer()) {
                // A value above the int64 range wraps here; 18446744073709551615 would read as -1
                // and pass the int check. The unsigned test below catches it first.
                auto wide = value.get<std::int64_t>();
                if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT32_MAX)
                    good = false;
                else if (wide < std::numeric_limits<int>::min() ||
                         wide > std::numeric_limits<int>::max())
                    good = false;
                else
                    loaded[key] = static_cast<int>(wide);
            } else if (type == kFloat) {
                float f = 0;
                good = FloatFromJson(value, f);
                if (good) loaded[key] = f;
            } else if (type == kString && value.is_string()) {
                loaded[key] = value.get<std::string>();
            } else {
                good = false;
            }
        }
        if (!good) {
            SetAside(("has a malformed entry for key \"" + key + "\"").c_str());
            return;
        }
    }
    values_ = std::move(loaded);
}

// Moves the file out of the way so the next Save cannot overwrite what it holds. values_ stays
// empty, as Load fills it only on success.
void Prefs::SetAside(const char* reason) {
    std::string base = file_.string() + ".corrupt-" + UtcStamp();
    fs::path target = base;
    // rename would replace an existing target, so "-1", "-2" and so on are tried, up to "-999".
    // symlink_status makes a dangling link count as taken too.
    std::error_code ec;
    for (int n = 1; fs::exists(fs::symlink_status(target, ec)) && n < 1000; ++n)
        target = base + "-" + std::to_string(n);
    fs::rename(file_, target, ec);
    if (ec) {
        // The unreadable file is still at file_, so Save refuses from now on instead of replacing
        // it.
        blocked_ = true;
        log::Error(
            "Preferences file {} {} and could not be moved aside ({}); starting empty and "
            "leaving the file untouched, so saving is disabled",
            file_.string(), reason, ec.message());
        return;
    }
    setAside_ = target;
    log::Warn("Preferences file {} {}; kept as {} and starting empty", file_.string(), reason,
              target.string());
}

int Prefs::GetInt(const std::string& key, int defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    // A value stored under another type gives the default and is not converted; the float and
    // string getters do the same.
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : defaultValue;
}

float Prefs::GetFloat(const std::string& key, float defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    const float* v = std::get_if<float>(&it->second);
    return v ? *v : defaultValue;
}

std::string Prefs::GetString(const std::string& key, const std::string& defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    const std::string* v = std::get_if<std::string>(&it->second);
    return v ? *v : defaultValue;
}

void Prefs::SetInt(const std::string& key, int value) {
    // Replaces the old value together with its type, so a key that held a string becomes an int.
    values_[key] = value;
    dirty_ = true;
}

void Prefs::SetFloat(const std::string& key, float value) {
    values_[key] = value;
    dirty_ = true;
}

void Prefs::SetString(const std::string& key, const std::string& value) {
    values_[key] = value;
    dirty_ = true;
}

bool Prefs::HasKey(const std::string& key) const {
    return values_.count(key) != 0;
}

void Prefs::DeleteKey(const std::string& key) {
    // Deleting an absent key changes nothing and so does not call for a save.
    if (values_.erase(key) != 0) dirty_ = true;
}

void Prefs::DeleteAll() {
    if (!values_.empty()) dirty_ = true;
    values_.clear();
}

// On failure the existing file is left as it was and dirty_ stays set, so a later call can try
// again.
bool Prefs::Save() {
    // Without a path the preferences live in memory only, and saving counts as done.
    if (file_.empty()) {
        dirty_ = false;
        return true;
    }
    if (blocked_) {
        log::Error("Preferences not saved: {} could not be moved aside and would be lost",
                   file_.string());
        return false;
    }

    json doc = json::object();
    for (const auto& [key, value] : values_) {
        if (const int* i = std::get_if<int>(&value))
            doc[key] = {{kInt, *i}};
        else if (const float* f = std::get_if<float>(&value))
            doc[key] = {{kFloat, FloatToJson(*f)}};
        else
            doc[key] = {{kString, std::get<std::string>(value)}};
    }
    // Texts that are not valid UTF-8 cannot be written as JSON; their bad bytes become
    // U+FFFD rather than failing the whole save.
    std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    fs::path dir = file_.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        log::Error("Preferences not saved: cannot create folder {} ({})", dir.string(),
                   ec.message());
        return false;
    }

    // The temporary sits in the target's own folder because rename can replace a file in one step
    // only within a file system.
    std::string tmpl = (dir / ("." + file_.filename().string() + ".tmp-XXXXXX")).string();
    // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> tmpName(tmpl.begin(), tmpl.end());
    tmpName.push_back('\0');
    int fd = ::mkstemp(tmpName.data());
    if (fd < 0) {
        log::Error("Preferences not saved: cannot create a temporary file in {} ({})", dir.string(),
                   std::strerror(errno));
        return false;
    }
    auto fail = [&](const char* step) {
        // Taken first, because close and unlink may change errno before it is logged.
        int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(tmpName.data());
        log::Error("Preferences not saved to {}: {} failed ({})", file_.string(), step,
                   std::strerror(err));
        return false;
    };
    if (!WriteAll(fd, text)) return fail("write");
    // The data must be on disk before the rename, or a crash could leave the final name pointing
    // at an incomplete file.
    if (::fsync(fd) != 0) return fail("fsync");
    // fd is cleared before closing so that fail does not close the descriptor a second time; it is
    // released even if close reports an error.
    int closing = fd;
    fd = -1;
    if (::close(closing) != 0) return fail("close");
    if (::rename(tmpName.data(), file_.c_str()) != 0) return fail("rename");

    // The rename is only durable once the folder entry itself reaches the disk.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only a warning, since the new file is already in place and readable.
    if (dirFd < 0 || ::fsync(dirFd) != 0)
        log::Warn("Preferences saved to {}, but syncing its folder failed ({})", file_.string(),
                  std::strerror(errno));
    if (dirFd >= 0) ::close(dirFd);

    dirty_ = false;
    return true;
}

// The old instance is saved and dropped before the new one loads, so reopening the same file sees
// the latest values. References from an earlier Open or Instance end here.
Prefs& Prefs::Open(fs::path file) {
    Close();
    Shared() = std::make_unique<Prefs>(std::move(file));
    return *Shared();
}

Prefs& Prefs::Instance() {
    if (!Shared())
        throw std::logic_error("Prefs::Instance() used before Prefs::Open(path) was called");
    return *Shared();
}

bool Prefs::IsOpen() {
    return Shared() != nullptr;
}

// Does nothing when no instance is open. The object is dropped whether or not the save succeeded.
void Prefs::Close() {
    auto& shared = Shared();
    if (shared && shared->HasUnsavedChanges()) shared->Save();
    shared.reset();
}

}  // namespace engine
