#pragma once

// Pictures that live outside the asset folder, such as the player's own photo in the data
// folder. A file is registered under a sprite name of the "files/" family, and images draw it
// by that name like any asset. The painter keeps a picture by name, so a file that changed is
// registered again under a new name (see Register's `generation`). Main thread only.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace engine {

class PictureFiles {
 public:
    static constexpr const char* kPrefix = "files/";

    // The sprite name for `file`; a new `generation` gives a new name, so the new contents
    // are loaded rather than a kept picture drawn.
    static std::string Register(const std::string& key, const std::filesystem::path& file,
                                int generation) {
        std::string name = std::string(kPrefix) + key + "/" + std::to_string(generation);
        Table()[name] = file;
        return name;
    }
    static std::optional<std::filesystem::path> Find(const std::string& sprite) {
        auto it = Table().find(sprite);
        if (it == Table().end()) return std::nullopt;
        return it->second;
    }
    static bool IsFileSprite(const std::string& sprite) { return sprite.rfind(kPrefix, 0) == 0; }

 private:
    static std::map<std::string, std::filesystem::path>& Table() {
        static std::map<std::string, std::filesystem::path> table;
        return table;
    }
};

}  // namespace engine
