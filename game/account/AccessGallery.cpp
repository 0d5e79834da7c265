/*
 * Keeps the player's chosen photo across runs: a picked file is stored as a PNG, its path goes
 * into the preferences, and LoadSavedFile registers that file as a sprite whose name is held in
 * texture2D1. The static readers need both the preference and a live instance, so clearing the
 * preference hides the photo even while its sprite name is still held.
 */
#include "game/account/AccessGallery.h"

#include "engine/core/PictureFiles.h"
#include "engine/core/WeakRef.h"
#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/PictureFile.h"
#include "game/account/Avatars.h"
#include "game/account/UserLoginController.h"
#include "game/account/UserProfile.h"

namespace game {

AccessGallery* AccessGallery::Instance = nullptr;

bool AccessGallery::HasSavedPhoto() {
    return !engine::Prefs::Instance().GetString("SavedFilePath").empty();
}

std::string AccessGallery::LoadedPhoto() {
    if (!HasSavedPhoto() || Instance == nullptr) return {};
    return Instance->texture2D1;
}

std::string AccessGallery::PlayerPicture() {
    const std::string photo = LoadedPhoto();
    return photo.empty() ? AvatarSpriteName(UserLoginController::Instance().avatarID) : photo;
}

void AccessGallery::Awake() {
    if (HasSavedPhoto()) LoadSavedFile();
}

void AccessGallery::OnEnable() {
    // The first enabled instance wins; a later one destroys its own object, and OnDestroy then
    // leaves the survivor registered.
    if (Instance != nullptr && Instance != this) {
        world().Destroy(gameObject());
        return;
    }
    Instance = this;
    if (gameObject().parent() == nullptr) world().DontDestroyOnLoad(gameObject());
}

void AccessGallery::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

void AccessGallery::PickImage(int maxSize) {
    // The answer may arrive after this component is gone, so the callback holds a weak reference
    // instead of a plain pointer.
    engine::WeakRef<AccessGallery> self(this);
    engine::Platform::Instance().PickImage(
        maxSize, [self, maxSize](std::optional<std::filesystem::path> picked) {
            if (!picked || !self) return;
            self->SaveTextureToFile(picked->string(), maxSize);
        });
}

bool AccessGallery::SaveTextureToFile(const std::string& pickedFile, int maxSize) {
    // The desktop keeps the photo where the phone build's editor host kept it.
    const std::filesystem::path folder =
        engine::Platform::Instance().DataFolder() / "DCIMEditor" / "Screenshots";
    engine::log::Info("Saved Through Editor");
    const std::filesystem::path target = folder / "texture.png";
    const engine::PictureFileResult stored = engine::StorePictureAsPng(pickedFile, target, maxSize);
    if (!stored.ok) {
        engine::log::Warn("Picked picture refused: {}", stored.error);
        if (onRefused) onRefused(stored.error);
        return false;
    }
    savePath = target.string();
    engine::Prefs& prefs = engine::Prefs::Instance();
    // Must be set before LoadSavedFile, which prefers this path to savePath.
    prefs.SetString("SavedFilePath", savePath);
    prefs.Save();
    LoadSavedFile();
    if (onStored) onStored();
    return true;
}

void AccessGallery::LoadSavedFile() {
    engine::Prefs& prefs = engine::Prefs::Instance();
    std::string path = prefs.GetString("SavedFilePath");
    if (path.empty()) path = savePath;
    if (path.empty() || !engine::ReadsAsPicture(path, kPhotoSize)) {
        // An empty name makes PlayerPicture fall back to the avatar.
        texture2D1.clear();
        engine::log::Warn("Couldn't load texture from {}", savePath);
        return;
    }
    // Each photo is stored under the same file name, so the raised number tells this load from
    // earlier ones.
    texture2D1 = engine::PictureFiles::Register("photo", path, ++generation_);
    // Done while the marker is empty; setting it keeps later loads from asking the profile again.
    if (prefs.GetString("FileEmpty").empty()) {
        if (UserProfile::Instance != nullptr) UserProfile::Instance->FetchAvatarPic();
        prefs.SetString("FileEmpty", "FileFetched");
        prefs.Save();
    }
}

}  // namespace game
