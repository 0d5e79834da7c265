/*
 * Takes a picture file through a chain of checks that runs from cheap to costly: file size,
 * dimensions in the header, then a full decode to 32-bit pixels. Storing scales those pixels and
 * swaps the PNG into place through a temporary file, while the read check stops after the decode.
 * A null surface means refusal, with the reason in a string passed along.
 */
#include "engine/render/PictureFile.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

namespace engine {

namespace {

constexpr std::uintmax_t kMaxFileBytes = 64ull * 1024 * 1024;
// JPEG files may carry large metadata before the frame header that holds the size.
constexpr std::size_t kHeaderBytes = 1024 * 1024;

struct Size {
    long long width = 0;
    long long height = 0;
};

std::uint32_t Be16(const std::vector<unsigned char>& b, std::size_t at) {
    // Big-endian: bytes 02 D0 give 720. The index is not checked here, so callers first make sure
    // that enough bytes are present.
    return (std::uint32_t{b[at]} << 8) | b[at + 1];
}
std::uint32_t Be32(const std::vector<unsigned char>& b, std::size_t at) {
    return (Be16(b, at) << 16) | Be16(b, at + 2);
}
std::uint32_t Le16(const std::vector<unsigned char>& b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8);
}
std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
    return Le16(b, at) | (Le16(b, at + 2) << 16);
}

// The size in the header of a PNG, JPEG, GIF or BMP file; nothing for anything else.
std::optional<Size> HeaderSize(const std::vector<unsigned char>& b) {
    static constexpr std::array<unsigned char, 8> kPng = {0x89, 'P',  'N',  'G',
                                                          0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() >= 24 && std::equal(kPng.begin(), kPng.end(), b.begin()))
        return Size{Be32(b, 16), Be32(b, 20)};
    if (b.size() >= 10 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
        return Size{Le16(b, 6), Le16(b, 8)};
    if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        // A BMP height is signed, and negative when the rows are stored top to bottom, so -600
        // means 600 rows. It is widened before the absolute value, so even the lowest 32-bit value
        // has one.
        const auto height = static_cast<std::int32_t>(Le32(b, 22));
        return Size{static_cast<std::int32_t>(Le32(b, 18)), std::llabs(height)};
    }
    if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        std::size_t at = 2;
        // Walks the JPEG segments from just after the two-byte start marker. The bound keeps the
        // furthest byte read, at + 8, inside the buffer; running out of bytes ends in "no size".
        while (at + 9 < b.size()) {
            if (b[at] != 0xFF) return std::nullopt;
            const unsigned char marker = b[at + 1];
            if (marker == 0xFF) {  // fill byte
                ++at;
                continue;
            }
            // C0 to CF mark frame headers, except C4, C8 and CC, which have other uses. A frame
            // header stores the height before the width.
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                               marker != 0xC8 && marker != 0xCC;
            if (frame) return Size{Be16(b, at + 7), Be16(b, at + 5)};
            // The stored length counts its own two bytes but not the marker's two: a segment at 2
            // with length 16 leads to the next one at 20.
            at += 2 + Be16(b, at + 2);
        }
    }
    return std::nullopt;
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

PictureFileResult Refuse(std::string why) {
    PictureFileResult r;
    r.error = std::move(why);
    return r;
}

// Opens a picture after its size was checked; the reason of a refusal goes to `why`.
Surface Decode(const std::filesystem::path& file, long long maxSide, long long maxPixels,
               std::string& why) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    if (ec) {
        why = "the file cannot be read";
        return nullptr;
    }
    if (bytes > kMaxFileBytes) {
        why = "the file is too large";
        return nullptr;
    }
    // Sized to the file when that is below the header limit, so a short read means a real failure.
    // An empty file reads as zero bytes and is refused for having no known header.
    std::vector<unsigned char> head(
        static_cast<std::size_t>(std::min<std::uintmax_t>(bytes, kHeaderBytes)));
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (!in) {
        why = "the file cannot be read";
        return nullptr;
    }
    const auto size = HeaderSize(head);
    if (!size) {
        why = "it is not a PNG, JPEG, GIF or BMP picture";
        return nullptr;
    }
    // The sides are tested before the product, so the multiplication only sees bounded values.
    // With the limits for storing, 8000 x 6000 (48 million) passes and 12000 x 5000 (60 million)
    // does not.
    if (size->width <= 0 || size->height <= 0 || size->width > maxSide || size->height > maxSide ||
        size->width * size->height > maxPixels) {
        why = "the picture is too large (" + std::to_string(size->width) + " x " +
              std::to_string(size->height) + ")";
        return nullptr;
    }
    Surface decoded(IMG_Load(file.string().c_str()));
    if (!decoded) {
        why = std::string("the picture is damaged: ") + IMG_GetError();
        return nullptr;
    }
    // One common format for all sources: the linear stretch needs 32-bit surfaces of the same
    // format on both ends.
    Surface rgba(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!rgba) why = std::string("the picture cannot be converted: ") + SDL_GetError();
    return rgba;
}

}  // namespace

PictureFileResult StorePictureAsPng(const std::filesystem::path& source,
                                    const std::filesystem::path& target, int maxSize) {
    std::string why;
    Surface picture = Decode(source, kMaxPictureSide, kMaxPicturePixels, why);
    if (!picture) return Refuse(why);
    // Capped at 1, so small pictures are not enlarged. For a maxSize of 512, 4000 x 3000 gets a
    // scale of 0.128 and becomes 512 x 384.
    const double scale =
        std::min(1.0, static_cast<double>(maxSize) / std::max(picture->w, picture->h));
    // At least one pixel, as a very thin picture would round to nothing: 12000 x 4 scaled to 512
    // gives a height of about 0.17.
    const int w = std::max(1, static_cast<int>(std::lround(picture->w * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(picture->h * scale)));
    Surface scaled(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!scaled) return Refuse(std::string("no memory for the picture: ") + SDL_GetError());
    if (SDL_SoftStretchLinear(picture.get(), nullptr, scaled.get(), nullptr) != 0)
        return Refuse(std::string("the picture cannot be scaled: ") + SDL_GetError());

    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    // The temporary sits in the target's own folder, so the rename stays on one file system and
    // the target is untouched until the PNG is fully written.
    auto temporary = target;
    temporary += ".new";
    if (IMG_SavePNG(scaled.get(), temporary.string().c_str()) != 0) {
        std::filesystem::remove(temporary, ec);
        return Refuse(std::string("the picture cannot be stored: ") + IMG_GetError());
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return Refuse("the picture cannot be stored: " + ec.message());
    }
    PictureFileResult r;
    r.ok = true;
    r.width = w;
    r.height = h;
    return r;
}

bool ReadsAsPicture(const std::filesystem::path& file, int maxSize) {
    std::string why;
    // Widened before multiplying to avoid int overflow. A square of maxSize adds no limit beyond
    // the one on the sides.
    return Decode(file, maxSize, static_cast<long long>(maxSize) * maxSize, why) != nullptr;
}

}  // namespace engine
