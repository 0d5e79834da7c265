#pragma once

// A canvas drawn without a window: SDL's software renderer into a 32-bit surface. Headless
// runs, screenshots and golden-image tests draw through it; it needs no display.

#include <SDL.h>

#include <filesystem>
#include <memory>

#include "engine/render/SdlPainter.h"

namespace engine::render {

class OffscreenCanvas {
 public:
    // A surface of `width` x `height` pixels; the canvas is fitted into it.
    explicit OffscreenCanvas(std::filesystem::path assetDir, int width = 720, int height = 1280);
    ~OffscreenCanvas();
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

    bool ok() const { return painter_ != nullptr; }
    SdlPainter& painter() { return *painter_; }
    SDL_Surface* surface() const { return surface_; }
    // Writes the surface as a PNG; false (and an error line) when it cannot be written.
    bool SavePng(const std::filesystem::path& file) const;

 private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SdlPainter> painter_;
};

}  // namespace engine::render
