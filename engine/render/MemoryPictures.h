#pragma once

// Pictures that arrive while the game runs (a downloaded advertisement), kept as their
// encoded bytes and drawn by name like the asset folder's pictures: an Image whose sprite
// is a name under "memory/" draws the picture stored under it. Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace engine {

class MemoryPictures {
 public:
    static constexpr const char* kPrefix = "memory/";

    struct Size {
        int width = 0;  // pixels
        int height = 0;
    };

    static MemoryPictures& Instance();

    // Decodes `bytes` to check them. When they are a picture, stores them under `name`
    // (which must begin with kPrefix), replacing what was there, and returns the pixel
    // size; otherwise stores nothing and says why in `error`.
    std::optional<Size> Put(const std::string& name, std::string bytes, std::string& error);
    void Remove(const std::string& name);

    struct Entry {
        std::string bytes;
        std::uint64_t version = 0;  // changes with every Put, so a drawn copy can be renewed
    };
    const Entry* Find(const std::string& name) const;
    std::size_t size() const { return entries_.size(); }
    // Changes whenever a picture is stored or removed, so a frame drawn before shows it stale.
    std::uint64_t generation() const { return nextVersion_; }

 private:
    std::map<std::string, Entry> entries_;
    std::uint64_t nextVersion_ = 1;
};

}  // namespace engine
