#pragma once

// Where the player's files live. In order of precedence: $QUORLAN_DATA_DIR (tests and
// side-by-side installs), the folder given on the command line, $XDG_DATA_HOME/quorlan
// (only when that variable holds an absolute path, as the XDG rules require), and finally
// ~/.local/share/quorlan.

#include <filesystem>
#include <string>

namespace engine {

struct DataFolderSources {
    std::string quorlanDataDir;  // $QUORLAN_DATA_DIR
    std::string commandLine;     // the app's --data-dir flag
    std::string xdgDataHome;     // $XDG_DATA_HOME
    std::string home;            // $HOME, or the account's home folder
};

// Pure: the folder the sources name. Never empty; with no source at all it is a
// "quorlan-data" folder in the working directory.
std::filesystem::path ResolveDataFolder(const DataFolderSources& sources);

// The sources as this process sees them, with the given command-line value.
DataFolderSources DataFolderSourcesFromEnvironment(const std::string& commandLine);

// Creates the folder (and its parents) when missing; a folder created here is private to
// the user (0700). Returns false and logs an error when it cannot be created.
bool EnsureFolder(const std::filesystem::path& folder);

}  // namespace engine
