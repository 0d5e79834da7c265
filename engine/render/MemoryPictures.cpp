/*
 * Keeps encoded pictures in a map by name: Put decodes the bytes as a test, discards the pixels
 * and stores the encoded form, which Find then hands out. One counter supplies both the entry
 * versions and the generation.
 */
#include "engine/render/MemoryPictures.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cassert>

namespace engine {

MemoryPictures& MemoryPictures::Instance() {
    static MemoryPictures pictures;
    return pictures;
}

std::optional<MemoryPictures::Size> MemoryPictures::Put(const std::string& name, std::string bytes,
                                                        std::string& error) {
    assert(name.rfind(kPrefix, 0) == 0);
    SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* surface = stream != nullptr ? IMG_Load_RW(stream, 1) : nullptr;
    if (surface == nullptr) {
        error = IMG_GetError();
        if (error.empty()) error = "not a picture";
        return std::nullopt;
    }
    Size size{surface->w, surface->h};
    SDL_FreeSurface(surface);
    Entry& entry = entries_[name];
    entry.bytes = std::move(bytes);
    // Remove advances the same counter, so a name stored again gets a fresh version: Put gives 1,
    // Remove moves the counter to 3, the next Put gives 3.
    entry.version = nextVersion_++;
    return size;
}

void MemoryPictures::Remove(const std::string& name) {
    if (entries_.erase(name) > 0) ++nextVersion_;
}

const MemoryPictures::Entry* MemoryPictures::Find(const std::string& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace engine
