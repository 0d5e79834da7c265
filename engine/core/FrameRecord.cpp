/*
 * Replays recorded draws into another painter in stored order, so overlaps come out the same. A
 * draw kind without a branch in DrawOne would be skipped silently.
 */
#include "engine/core/FrameRecord.h"

namespace engine {

void FrameRecord::DrawOne(Painter& painter, const Draw& draw) {
    if (const auto* image = std::get_if<ImageDraw>(&draw))
        painter.DrawImage(*image);
    else if (const auto* text = std::get_if<TextDraw>(&draw))
        painter.DrawText(*text);
    else if (const auto* rect = std::get_if<Rect>(&draw))
        painter.DrawRect(rect->center, rect->size, rect->color, rect->rotationDegrees);
}

void FrameRecord::DrawInto(Painter& painter) const {
    for (const auto& draw : draws_) DrawOne(painter, draw);
}

}  // namespace engine
