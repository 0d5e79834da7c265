/*
 * Stacks a software renderer on a memory surface and a painter on that renderer, so draws land in
 * pixels that can be saved as PNG. Construction stops at the first failure, leaving the painter
 * null, which is what ok() tests.
 */
#include "engine/render/Offscreen.h"

#include <SDL_image.h>

#include "engine/log/Log.h"

namespace engine::render {

OffscreenCanvas::OffscreenCanvas(std::filesystem::path assetDir, int width, int height) {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface_) {
        log::Error("offscreen surface of {}x{} not made: {}", width, height, SDL_GetError());
        return;
    }
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (!renderer_) {
        log::Error("software renderer not made: {}", SDL_GetError());
        return;
    }
    painter_ = std::make_unique<SdlPainter>(renderer_, std::move(assetDir));
}

OffscreenCanvas::~OffscreenCanvas() {
    // Goes in reverse order of construction: the painter uses the renderer, which draws into the
    // surface.
    painter_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
}

bool OffscreenCanvas::SavePng(const std::filesystem::path& file) const {
    if (!surface_) return false;
    // SDL may still hold queued draws; they must reach the surface before its pixels are read.
    if (renderer_) SDL_RenderFlush(renderer_);
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (IMG_SavePNG(surface_, file.string().c_str()) != 0) {
        log::Error("screenshot {} not written: {}", file.string(), IMG_GetError());
        return false;
    }
    return true;
}

}  // namespace engine::render
