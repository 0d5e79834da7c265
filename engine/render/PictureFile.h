#pragma once

// Pictures the player brings: read a picked file, scale it down and store it as PNG, and
// check that a stored one still reads. The size is read from the file's header before any
// decoding, so a huge picture is refused without ever being held in memory.

#include <filesystem>
#include <string>

namespace engine {

struct PictureFileResult {
    bool ok = false;
    std::string error;  // why the picture was refused; empty when ok
    int width = 0;      // of the stored picture
    int height = 0;
};

// The largest picture taken in: pixels on either side, and pixels in all.
inline constexpr int kMaxPictureSide = 12000;
inline constexpr long long kMaxPicturePixels = 50'000'000;

// Reads `source` (PNG, JPEG, GIF or BMP), scales it so that neither side exceeds
// `maxSize` pixels and writes it as PNG to `target`, replacing it only once the new file is
// complete. On any refusal `target` stays as it was.
PictureFileResult StorePictureAsPng(const std::filesystem::path& source,
                                    const std::filesystem::path& target, int maxSize);

// Whether `file` reads as a picture of at most `maxSize` pixels on its longer side.
bool ReadsAsPicture(const std::filesystem::path& file, int maxSize);

}  // namespace engine
