/*
 * Runs a headless world in which a test can read the text an object shows, draw frames and save
 * pictures, and compares two picture files pixel by pixel. Drawing goes through one offscreen
 * canvas that is made on first use and kept, so frames and screenshots share its painter.
 * CompareImages needs no world: it loads both files itself and reports either an error or the
 * measured difference.
 */
#include "engine/testing/UiTestWorld.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>

#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

namespace engine::testing {

namespace fs = std::filesystem;

UiTestWorld::UiTestWorld(std::uint64_t seed, float frameSeconds, fs::path assetDir)
    : TestWorld(seed, frameSeconds), assetDir_(std::move(assetDir)) {}

UiTestWorld::~UiTestWorld() = default;

fs::path UiTestWorld::DefaultAssetDir() {
    if (const char* dir = std::getenv("QUORLAN_ASSET_DIR"); dir && *dir) return dir;
#ifdef QUORLAN_BUILD_ASSET_DIR
    return QUORLAN_BUILD_ASSET_DIR;
#else
    return "assets";
#endif
}

std::string UiTestWorld::TextOf(std::string_view nameOrPath) const {
    GameObject* o = Find(nameOrPath);
    if (!o) return {};
    // The field is asked before any Text, since the search for a Text could find the one showing
    // its placeholder.
    if (auto* field = o->GetComponent<ui::InputField>()) return field->text();
    if (auto* text = o->GetComponentInChildren<ui::Text>()) return text->text;
    return {};
}

render::OffscreenCanvas& UiTestWorld::canvas() {
    if (!canvas_) canvas_ = std::make_unique<render::OffscreenCanvas>(assetDir_);
    return *canvas_;
}

render::SdlPainter& UiTestWorld::painter() {
    return canvas().painter();
}

void UiTestWorld::DrawnFrames(int count) {
    for (int i = 0; i < count; ++i) {
        painter().BeginFrame();
        world().Tick(frameSeconds(), &painter());
    }
}

bool UiTestWorld::Screenshot(const fs::path& file) {
    painter().BeginFrame();
    world().Draw(painter());
    return canvas().SavePng(file);
}

ImageDifference CompareImages(const fs::path& actual, const fs::path& expected, int tolerance) {
    ImageDifference diff;
    SDL_Surface* a = IMG_Load(actual.string().c_str());
    SDL_Surface* b = IMG_Load(expected.string().c_str());
    // Both pictures get the same layout of four bytes a pixel, so the loops below can compare byte
    // by byte whatever format the files had.
    SDL_Surface* ca = a ? SDL_ConvertSurfaceFormat(a, SDL_PIXELFORMAT_ABGR8888, 0) : nullptr;
    SDL_Surface* cb = b ? SDL_ConvertSurfaceFormat(b, SDL_PIXELFORMAT_ABGR8888, 0) : nullptr;
    if (!ca || !cb) {
        diff.error = "could not load " + (ca ? expected : actual).string();
    } else if (ca->w != cb->w || ca->h != cb->h) {
        diff.error = "sizes differ: " + std::to_string(ca->w) + "x" + std::to_string(ca->h) +
                     " against " + std::to_string(cb->w) + "x" + std::to_string(cb->h);
    } else {
        diff.comparable = true;
        diff.width = ca->w;
        diff.height = ca->h;
        for (int y = 0; y < ca->h; ++y) {
            // Rows are found by pitch, which may be larger than four times the width.
            const auto* ra = static_cast<const unsigned char*>(ca->pixels) + y * ca->pitch;
            const auto* rb = static_cast<const unsigned char*>(cb->pixels) + y * cb->pitch;
            for (int x = 0; x < ca->w * 4; x += 4) {
                int worst = 0;
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::abs(ra[x + k] - rb[x + k]));
                diff.maxChannelDelta = std::max(diff.maxChannelDelta, worst);
                // A pixel counts once, by its worst channel: differences of 3, 0, 9 and 0 with a
                // tolerance of 8 add one, while 8 itself would still pass.
                if (worst > tolerance) ++diff.pixelsOver;
            }
        }
    }
    for (SDL_Surface* s : {a, b, ca, cb})
        if (s) SDL_FreeSurface(s);
    return diff;
}

}  // namespace engine::testing
