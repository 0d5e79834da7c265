#pragma once

// The version check as the home screen reaches it: whether a reliable answer about the
// published version has arrived and whether it is newer than this build. Until the check
// runs, there is no reliable information and no update.

namespace game {

class VersionManager {
 public:
    static VersionManager& Instance();

    bool HasReliableInfo() const { return hasReliableInfo_; }
    bool UpdateAvailable() const { return updateAvailable_; }

    // Sets what the check found (the check itself, and tests).
    void SetResult(bool reliable, bool updateAvailable) {
        hasReliableInfo_ = reliable;
        updateAvailable_ = updateAvailable;
    }

 private:
    bool hasReliableInfo_ = false;
    bool updateAvailable_ = false;
};

}  // namespace game
