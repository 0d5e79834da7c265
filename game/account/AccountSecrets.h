#pragma once

// The backend's secrets for this player: the per-user secret that every write and the
// player's own statistics read carry ("Authorization: Bearer ..."), and the signed ticket
// of the room service's login. They live in one file of the data folder that only the user
// may read (mode 0600), written atomically, and are never logged or shown.

#include <filesystem>
#include <string>

namespace game {

struct AccountSecrets {
    std::string authToken;
    std::string roomTicket;

    // The secrets in `file`; empty ones when it is absent. A file that cannot be read as
    // secrets is logged (by name, never by content) and moved aside, so a later save does
    // not write over something a person may want to look at.
    static AccountSecrets Load(const std::filesystem::path& file);
    // Writes both secrets (temporary file of mode 0600, fsync, rename). Returns false, and
    // logs why, when the file could not be written; the old file then stays.
    bool Save(const std::filesystem::path& file) const;
};

}  // namespace game
