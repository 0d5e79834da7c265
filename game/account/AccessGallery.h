#pragma once

// The player's own photo: picked from their pictures, scaled to at most 256 pixels on its
// longer side, stored as "texture.png" in the data folder and loaded again on later runs.
// The photo shows only on the player's own panels; other players see the avatar.
//
// Preferences: "SavedFilePath" holds the stored photo's path (empty when the player has none
// or chose an avatar since), "FileEmpty" reads "FileFetched" once a stored photo was loaded.

#include <functional>
#include <string>

#include "engine/core/Component.h"

namespace game {

class AccessGallery : public engine::Component {
 public:
    static constexpr int kPhotoSize = 256;

    static AccessGallery* Instance;

    // Path of the last photo written in this run; empty until then.
    std::string savePath;
    // The loaded photo as a sprite name; empty when none is loaded.
    std::string texture2D1;
    // Told why a picked file was refused (not a picture, too large...); the old photo stays.
    std::function<void(const std::string& why)> onRefused;
    // Told after a picked file became the photo.
    std::function<void()> onStored;

    // Opens the picker for one picture; cancelling changes nothing.
    void PickImage(int maxSize);
    // Stores a picked file as the photo (the picker's answer, and tests).
    bool SaveTextureToFile(const std::string& pickedFile, int maxSize = kPhotoSize);
    void LoadSavedFile();

    // Whether the player has a stored photo.
    static bool HasSavedPhoto();
    // The stored photo's sprite when one is stored and loaded; empty otherwise.
    static std::string LoadedPhoto();
    // The player's own picture: the loaded photo, else the avatar of the identity.
    static std::string PlayerPicture();

 protected:
    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;

 private:
    int generation_ = 0;
};

}  // namespace game
