/*
 * Picks the folder for the program's data and creates it. The sources are gathered from the
 * environment first and resolved separately, so the choice itself depends only on its argument.
 */
#include "engine/platform/DataFolder.h"

#include "engine/log/Log.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace engine {

namespace fs = std::filesystem;

// The first usable source wins. A relative xdgDataHome is skipped, so "data" there with home
// "/home/u" leads to the folder below /home/u/.local/share.
fs::path ResolveDataFolder(const DataFolderSources& s) {
    if (!s.quorlanDataDir.empty()) return s.quorlanDataDir;
    if (!s.commandLine.empty()) return s.commandLine;
    if (!s.xdgDataHome.empty() && fs::path(s.xdgDataHome).is_absolute())
        return fs::path(s.xdgDataHome) / "quorlan";
    if (!s.home.empty()) return fs::path(s.home) / ".local" / "share" / "quorlan";
    return "quorlan-data";
}

DataFolderSources DataFolderSourcesFromEnvironment(const std::string& commandLine) {
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    DataFolderSources s;
    s.quorlanDataDir = env("QUORLAN_DATA_DIR");
    s.commandLine = commandLine;
    s.xdgDataHome = env("XDG_DATA_HOME");
    s.home = env("HOME");
    // Without HOME the user database is asked. Its strings live in buffer, so the path is copied
    // before that goes away.
    if (s.home.empty()) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            s.home = found->pw_dir;
    }
    return s;
}

bool EnsureFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::path parent = folder.parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    // Only the last folder gets mode 0700. EEXIST is accepted because another process may have
    // created it since the check above; the test below then tells a folder from a file.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        log::Error("Cannot create the data folder {}: {}", folder.string(), std::strerror(errno));
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        log::Error("The data folder {} exists but is not a folder", folder.string());
        return false;
    }
    return true;
}

}  // namespace engine
