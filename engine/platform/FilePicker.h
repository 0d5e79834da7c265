#pragma once

// The desktop's own chooser for one picture file. First the XDG desktop portal's
// FileChooser on the session bus (the desktop's native dialog, also inside a sandbox); when
// no portal answers, `zenity --file-selection`. Both are filtered to pictures.
//
// PickPictureFile blocks until the player chose or cancelled, so it runs off the main
// thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

std::optional<std::filesystem::path> PickPictureFile(const std::string& title);

// The local path of a file:// URI, percent-decoded; nothing for any other URI, for a file URI
// naming another host, or for one that decodes to a NUL byte.
std::optional<std::filesystem::path> PathFromFileUri(std::string_view uri);

}  // namespace engine
