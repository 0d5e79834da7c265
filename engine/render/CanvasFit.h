#pragma once

// How the portrait reference canvas (720 x 1280 units) sits in a window or picture: scaled
// uniformly to fit, centred, with bars on the two sides that are left over.

#include <algorithm>

#include "engine/core/Math.h"

namespace engine::render {

inline constexpr float kCanvasWidth = 720;
inline constexpr float kCanvasHeight = 1280;

struct CanvasFit {
    float scale = 1;    // output pixels per canvas unit
    float offsetX = 0;  // left edge of the canvas in output pixels
    float offsetY = 0;  // top edge of the canvas in output pixels

    static CanvasFit ForOutput(int pixelWidth, int pixelHeight) {
        CanvasFit fit;
        const float w = static_cast<float>(std::max(pixelWidth, 1));
        const float h = static_cast<float>(std::max(pixelHeight, 1));
        fit.scale = std::min(w / kCanvasWidth, h / kCanvasHeight);
        fit.offsetX = (w - kCanvasWidth * fit.scale) / 2;
        fit.offsetY = (h - kCanvasHeight * fit.scale) / 2;
        return fit;
    }

    Vec2 ToPixels(Vec2 canvas) const {
        return {offsetX + canvas.x * scale, offsetY + canvas.y * scale};
    }
    Vec2 ToCanvas(Vec2 pixels) const {
        return {(pixels.x - offsetX) / scale, (pixels.y - offsetY) / scale};
    }
    bool InsideCanvas(Vec2 canvas) const {
        return canvas.x >= 0 && canvas.y >= 0 && canvas.x <= kCanvasWidth &&
               canvas.y <= kCanvasHeight;
    }
};

}  // namespace engine::render
