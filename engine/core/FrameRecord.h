#pragma once

// The draws of one frame, in order, kept instead of drawn. The window's loop lets the world
// draw into one, compares it with the frame on screen, and draws and shows it only when the
// two differ: a screen where nothing moved or changed costs no drawing and no presenting.
// Sizes (ImageSize, MeasureText) are asked of the real painter the record is made for.

#include <string>
#include <variant>
#include <vector>

#include "engine/core/Painter.h"

namespace engine {

class FrameRecord final : public Painter {
 public:
    struct Rect {
        Vec2 center;
        Vec2 size;
        Color color;
        float rotationDegrees = 0;
        bool operator==(const Rect&) const = default;
    };
    using Draw = std::variant<ImageDraw, TextDraw, Rect>;

    explicit FrameRecord(Painter& measure) : measure_(&measure) {}

    void DrawImage(const ImageDraw& draw) override { draws_.emplace_back(draw); }
    void DrawText(const TextDraw& draw) override { draws_.emplace_back(draw); }
    void DrawRect(Vec2 center, Vec2 size, Color color, float rotationDegrees = 0) override {
        draws_.emplace_back(Rect{center, size, color, rotationDegrees});
    }
    Vec2 ImageSize(const std::string& sprite) override { return measure_->ImageSize(sprite); }
    Vec2 MeasureText(const std::string& text, const TextStyle& style, float maxWidth) override {
        return measure_->MeasureText(text, style, maxWidth);
    }

    // Draws everything recorded, in the order it was recorded.
    void DrawInto(Painter& painter) const;
    // Draws one recorded draw.
    static void DrawOne(Painter& painter, const Draw& draw);
    const std::vector<Draw>& draws() const { return draws_; }
    // Forgets the draws (keeping the memory for the next frame's).
    void Clear() { draws_.clear(); }
    std::size_t size() const { return draws_.size(); }
    // The same draws with the same values in the same order.
    bool SameDraws(const FrameRecord& other) const { return draws_ == other.draws_; }

 private:
    Painter* measure_;
    std::vector<Draw> draws_;
};

}  // namespace engine
