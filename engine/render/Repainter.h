#pragma once

// Brings an output to the next frame with as little drawing as it can. The world draws into
// `next()`; Show compares it with the frame on the output and draws nothing when the two are
// the same. When the output keeps its pixels from one frame to the next (SDL's software
// renderer into a window's surface or a picture), only the parts that changed are drawn
// again: the places of the draws that differ, old and new, each cleared and drawn with every
// draw that reaches it, in order. Otherwise (a renderer whose back buffer is undefined after
// presenting) every changed frame is drawn whole.

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "engine/core/FrameRecord.h"
#include "engine/render/SdlPainter.h"

namespace engine::render {

class Repainter {
 public:
    Repainter(SdlPainter& painter, bool keepsPixels);

    // The record the next frame is drawn into; Clear it before the world draws.
    FrameRecord& next() { return next_; }

    // Draws what `next()` changes on the output; `whole` draws all of it (the window's
    // contents were lost or its size changed), as does a change of the banner's band or of a
    // picture held in memory. Returns the regions drawn
    // in output pixels: none when the output already shows the frame.
    const std::vector<SDL_Rect>& Show(bool whole, Color background = Color::Black(),
                                      Color bars = Color::Black());

    // The frame the output shows.
    const FrameRecord& shown() const { return shown_; }

    // Frames drawn whole and drawn in part since the repainter was made.
    long wholeFrames() const { return wholeFrames_; }
    long partFrames() const { return partFrames_; }

 private:
    // The regions the changes between the frame shown and `next_` reach, merged; false when
    // they are so large that drawing the frame whole costs no more.
    bool ChangedRegions();

    SdlPainter& painter_;
    bool keepsPixels_;
    FrameRecord shown_;
    FrameRecord next_;
    std::vector<SDL_Rect> shownCovers_;  // what each draw of the frame shown covers
    std::vector<SDL_Rect> nextCovers_;
    std::vector<SDL_Rect> regions_;
    bool anyShown_ = false;
    std::uint64_t memoryPictures_;  // MemoryPictures' generation when the frame was shown
    long wholeFrames_ = 0;
    long partFrames_ = 0;
};

}  // namespace engine::render
