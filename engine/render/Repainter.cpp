#include "engine/render/Repainter.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/render/MemoryPictures.h"

namespace engine::render {

namespace {

// Regions more than this share of the output are drawn as one whole frame.
constexpr double kWholeShare = 0.9;
// Two regions are drawn as one when the rectangle around both is at most this many pixels
// larger than the two apart (each region has its own clearing and its own draws).
constexpr std::int64_t kMergeSlack = 48 * 48;
// A turned picture covering this many pixels is costly to turn (see ChangedRegions).
constexpr std::int64_t kLargeTurned = 200 * 200;
// More regions than this are drawn as the one rectangle around them.
constexpr std::size_t kMaxRegions = 12;

std::int64_t Area(const SDL_Rect& r) {
    return static_cast<std::int64_t>(r.w) * r.h;
}

SDL_Rect Around(const SDL_Rect& a, const SDL_Rect& b) {
    SDL_Rect u{};
    SDL_UnionRect(&a, &b, &u);
    return u;
}

bool Meets(const SDL_Rect& a, const SDL_Rect& b) {
    return a.w > 0 && b.w > 0 && SDL_HasIntersection(&a, &b) == SDL_TRUE;
}

// Merges regions that overlap or nearly share their rectangle, until none do.
void Merge(std::vector<SDL_Rect>& regions) {
    bool merged = true;
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < regions.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < regions.size(); ++j) {
                const SDL_Rect u = Around(regions[i], regions[j]);
                if (Meets(regions[i], regions[j]) ||
                    Area(u) <= Area(regions[i]) + Area(regions[j]) + kMergeSlack) {
                    regions[i] = u;
                    regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
    }
    if (regions.size() > kMaxRegions) {
        SDL_Rect all = regions.front();
        for (const SDL_Rect& r : regions) all = Around(all, r);
        regions.assign(1, all);
    }
}

}  // namespace

Repainter::Repainter(SdlPainter& painter, bool keepsPixels)
    : painter_(painter),
      keepsPixels_(keepsPixels),
      shown_(painter),
      next_(painter),
      memoryPictures_(MemoryPictures::Instance().generation()) {}

const std::vector<SDL_Rect>& Repainter::Show(bool whole, Color background, Color bars) {
    regions_.clear();
    // A banner's band came or went (the canvas moves), or a picture held in memory was
    // replaced (its draws look the same).
    if (painter_.fit().bottomBand != CanvasFit::reservedBottom) whole = true;
    if (MemoryPictures::Instance().generation() != memoryPictures_) {
        memoryPictures_ = MemoryPictures::Instance().generation();
        whole = true;
    }
    if (!whole && anyShown_ && next_.SameDraws(shown_)) return regions_;
    const auto& draws = next_.draws();
    auto measure = [&] {
        nextCovers_.clear();
        if (!keepsPixels_) return;
        nextCovers_.reserve(draws.size());
        for (const auto& d : draws) nextCovers_.push_back(painter_.Covers(d));
    };
    bool part = keepsPixels_ && !whole && anyShown_;
    if (part) {
        measure();
        part = ChangedRegions();
    }
    if (part) {
        for (const SDL_Rect& region : regions_) {
            painter_.BeginRegion(region, background, bars);
            for (std::size_t i = 0; i < draws.size(); ++i)
                if (Meets(nextCovers_[i], region)) FrameRecord::DrawOne(painter_, draws[i]);
        }
        ++partFrames_;
    } else {
        painter_.BeginFrame(background, bars);
        next_.DrawInto(painter_);
        measure();  // after drawing: the fit is the frame's, and its texts are made
        regions_.assign(1, painter_.OutputRect());
        ++wholeFrames_;
    }
    std::swap(shown_, next_);
    std::swap(shownCovers_, nextCovers_);
    anyShown_ = true;
    return regions_;
}

bool Repainter::ChangedRegions() {
    const auto& a = shown_.draws();
    const auto& b = next_.draws();
    // The same draws at the start and at the end of both frames change nothing; between
    // them, draws at the same place that differ change their old and new places. When the
    // middle parts differ in length, everything in them does.
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    auto add = [this](const SDL_Rect& r) {
        if (r.w > 0 && r.h > 0) regions_.push_back(r);
    };
    if (a.size() == b.size()) {
        for (std::size_t i = head; i < a.size() - tail; ++i)
            if (!(a[i] == b[i])) {
                add(shownCovers_[i]);
                add(nextCovers_[i]);
            }
    } else {
        for (std::size_t i = head; i < a.size() - tail; ++i) add(shownCovers_[i]);
        for (std::size_t i = head; i < b.size() - tail; ++i) add(nextCovers_[i]);
    }
    // Changes all over the screen (a crowd of moving pictures) are drawn whole.
    if (regions_.size() > 8 * kMaxRegions) return false;
    Merge(regions_);
    // A large turned picture is turned whole for each region that reaches it: the regions
    // that reach one are drawn as one.
    for (std::size_t i = 0; i < b.size(); ++i) {
        const auto* image = std::get_if<ImageDraw>(&b[i]);
        if (image == nullptr || image->rotationDegrees == 0 || Area(nextCovers_[i]) < kLargeTurned)
            continue;
        SDL_Rect joined{};
        int reached = 0;
        for (auto it = regions_.begin(); it != regions_.end();) {
            if (!Meets(*it, nextCovers_[i])) {
                ++it;
                continue;
            }
            joined = reached++ == 0 ? *it : Around(joined, *it);
            it = regions_.erase(it);
        }
        if (reached > 0) regions_.push_back(joined);
    }
    Merge(regions_);
    // Nothing is drawn in the bars around the canvas: a change there (a picture moving
    // beyond the canvas's edge) changes no pixel.
    const SDL_Rect canvas = painter_.CanvasClip();
    for (auto it = regions_.begin(); it != regions_.end();) {
        SDL_Rect inside{};
        if (SDL_IntersectRect(&*it, &canvas, &inside)) {
            *it++ = inside;
        } else {
            it = regions_.erase(it);
        }
    }
    std::int64_t area = 0;
    for (const SDL_Rect& r : regions_) area += Area(r);
    return static_cast<double>(area) <
           kWholeShare * static_cast<double>(Area(painter_.OutputRect()));
}

}  // namespace engine::render
