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

    // Canvas units kept free under the canvas for a banner. The canvas is fitted together
    // with this band, so the band lies in the window's margin below the canvas when there
    // is one, and the canvas shrinks to make room when there is not: a banner drawn there
    // (canvas y beyond kCanvasHeight) never covers the screen's own controls.
    static inline float reservedBottom = 0;

    static CanvasFit ForOutput(int pixelWidth, int pixelHeight, float bottomBand = reservedBottom) {
        CanvasFit fit;
        const float w = static_cast<float>(std::max(pixelWidth, 1));
        const float h = static_cast<float>(std::max(pixelHeight, 1));
        const float height = kCanvasHeight + std::max(bottomBand, 0.0f);
        fit.scale = std::min(w / kCanvasWidth, h / height);
        fit.offsetX = (w - kCanvasWidth * fit.scale) / 2;
        fit.offsetY = (h - height * fit.scale) / 2;
        fit.bottomBand = std::max(bottomBand, 0.0f);
        return fit;
    }
    float bottomBand = 0;  // the band this fit was made with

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
