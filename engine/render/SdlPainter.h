#pragma once

// The SDL renderer behind the engine's Painter. Draws in canvas units through a CanvasFit
// (the canvas scaled into the output with bars left and right or above and below).
//
// Pictures are loaded once by name from the asset folder and kept as textures; they are made
// at twice the canvas density, so one drawn at its natural canvas size is still sharp on a
// large window. Texts are laid out and rendered at the output's pixel size, one texture a
// text, and kept while they are drawn: a text is rendered again only when its text, style,
// box width or the output scale changes. A text not drawn for a few seconds is let go.
// Pictures held in memory (MemoryPictures) are drawn the same way; a copy whose picture was
// replaced or removed is let go at the next frame.

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/FrameRecord.h"
#include "engine/core/Painter.h"
#include "engine/render/CanvasFit.h"
#include "engine/render/TextRuns.h"

typedef struct _TTF_Font TTF_Font;

namespace engine::render {

// The folder holding the fonts: `<assets>/fonts` when it has them, otherwise the system's
// Noto folder found when the build was configured (for a tree whose assets are not built).
std::filesystem::path FindFontFolder(const std::filesystem::path& assetDir);

class SdlPainter final : public Painter {
 public:
    SdlPainter(SDL_Renderer* renderer, std::filesystem::path assetDir);
    ~SdlPainter() override;
    SdlPainter(const SdlPainter&) = delete;
    SdlPainter& operator=(const SdlPainter&) = delete;

    // Where the canvas sits in the output; call when the output size changes.
    void SetFit(const CanvasFit& fit) { fit_ = fit; }
    const CanvasFit& fit() const { return fit_; }
    // Fits the canvas to the renderer's current output size.
    void FitToOutput();

    // Starts a frame: clears the bars and fills the canvas with `background`.
    void BeginFrame(Color background = Color::Black(), Color bars = Color::Black());
    // Starts a frame that redraws only `region` (output pixels) of the one on the output:
    // clears it as BeginFrame would and keeps every draw inside it until the next start.
    void BeginRegion(const SDL_Rect& region, Color background = Color::Black(),
                     Color bars = Color::Black());
    // The output pixels a draw can change (with a margin for smoothing), cut to the output;
    // empty (w == 0) when it changes none.
    SDL_Rect Covers(const FrameRecord::Draw& draw);
    // The output's size in pixels.
    SDL_Rect OutputRect() const;
    // The part of the output a frame draws into: the canvas's rectangle in output pixels,
    // with the band kept below for a banner (the bars around it stay as they are).
    SDL_Rect CanvasClip() const;

    void DrawImage(const ImageDraw& draw) override;
    void DrawText(const TextDraw& draw) override;
    void DrawRect(Vec2 center, Vec2 size, Color color, float rotationDegrees = 0) override;
    Vec2 ImageSize(const std::string& sprite) override;
    Vec2 MeasureText(const std::string& text, const TextStyle& style, float maxWidth) override;

    // How many text textures were rendered since the painter was made.
    std::int64_t textRenders() const { return textRenders_; }
    std::size_t cachedTexts() const { return texts_.size(); }
    // Scaled copies of pictures currently made (see ScaledPicture).
    std::size_t scaledCopies() const {
        std::size_t n = 0;
        for (const auto& [key, e] : scaled_) n += e.texture != nullptr ? 1 : 0;
        return n;
    }
    bool fontsAvailable() const { return fontsOk_; }
    SDL_Renderer* renderer() const { return renderer_; }

 private:
    struct Picture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        std::uint64_t memoryVersion = 0;  // pictures held in memory: the version drawn
        bool opaque = false;              // no pixel lets what is under it show through
    };
    struct TextEntry {
        SDL_Texture* texture = nullptr;
        int width = 0;  // pixels
        int height = 0;
        std::int64_t lastFrame = 0;
    };
    struct Piece {
        std::string utf8;
        FontFace face = FontFace::Latin;
        bool bold = false;
        int level = 0;
        bool space = false;
        int width = 0;
    };
    struct Line {
        std::vector<Piece> pieces;  // visual order once the line is finished
        int width = 0;
    };
    struct Layout {
        std::vector<Line> lines;
        int width = 0;
        int height = 0;
        int lineHeight = 0;
        int ascent = 0;
        int emojiHeight = 0;
    };
    struct FontKey {
        FontFace face;
        bool bold;
        int pixels;
        auto operator<=>(const FontKey&) const = default;
    };

    // Frame bookkeeping shared by BeginFrame and BeginRegion: lets go of what was not drawn
    // for a while.
    void StartFrame();
    // The canvas leaves some of the output to the bars.
    bool BarsShow() const;
    // The text's texture, laid out and rendered when it is not cached; null when it draws
    // nothing.
    TextEntry* TextTexture(const TextDraw& draw);
    // The centre of a text's texture in output pixels.
    Vec2 TextCenter(const TextDraw& draw, const TextEntry& entry) const;
    const Picture* LoadPicture(const std::string& sprite);
    const Picture* LoadMemoryPicture(const std::string& name);
    void DropStaleMemoryPictures();
    TTF_Font* Font(FontFace face, bool bold, int pixels);
    bool Provides(FontFace face, char32_t cp);
    int MeasurePiece(const Piece& piece, int pixels);
    // How many characters of the piece fit in `width` pixels.
    std::size_t FitCount(const Piece& piece, int pixels, int width);
    Layout LayoutText(const std::string& text, const TextStyle& style, int pixels, int maxWidth);
    SDL_Surface* RenderLayout(const Layout& layout, const TextStyle& style, int pixels);
    void CopyPart(SDL_Texture* texture, int texW, int texH, Vec2 centerPx, Vec2 sizePx,
                  float degrees, SDL_Color tint, float u0, float v0, float u1, float v1,
                  bool snap = false);
    void DrawRadial(SDL_Texture* texture, Vec2 centerPx, Vec2 sizePx, float degrees, SDL_Color tint,
                    float amount);
    int PixelSize(float canvasSize) const;

    SDL_Renderer* renderer_;
    std::filesystem::path assetDir_;
    std::filesystem::path fontDir_;
    CanvasFit fit_;
    std::unordered_map<std::string, Picture> pictures_;
    std::vector<std::string> memoryPictures_;  // names of the cached pictures held in memory
    std::unordered_map<std::string, TextEntry> texts_;
    // Pictures already scaled to a size they keep being drawn at. The pictures are made at
    // twice the canvas density, and a scaled copy blended every frame is the renderer's
    // dearest work; a copy scaled once and drawn pixel for pixel costs a fraction of it.
    struct ScaledEntry {
        SDL_Texture* texture = nullptr;
        int uses = 0;
        std::int64_t lastFrame = 0;
        // The picture the copy was made from: a picture held in memory that is replaced
        // under the same name (a new photo) is scaled again.
        const SDL_Texture* source = nullptr;
        std::uint64_t sourceVersion = 0;
    };
    std::unordered_map<std::string, ScaledEntry> scaled_;
    // With `tint`, the copy has the tint in its pixels and is turned one source pixel an
    // output pixel (DrawTurnedCopy).
    // `cut`: the draw reaches outside the region being drawn (BeginRegion).
    SDL_Texture* ScaledPicture(const std::string& sprite, const Picture& picture, int width,
                               int height, const SDL_Color* tint = nullptr, bool cut = false);
    // The pixels `box` reaches outside the region being drawn, when one is.
    bool CutByRegion(const SDL_Rect& box) const;
    // A large picture turned by the software renderer; false when it is drawn the usual way.
    bool DrawTurnedCopy(const ImageDraw& draw, const Picture& picture, Vec2 centerPx, Vec2 sizePx,
                        SDL_Color tint);
    std::map<FontKey, TTF_Font*> fonts_;
    std::map<FontFace, TTF_Font*> probes_;
    std::int64_t frame_ = 0;
    std::int64_t textRenders_ = 0;
    bool fontsOk_ = false;
    bool ownsTtf_ = false;
    bool software_ = false;  // SDL's software renderer, where every pixel costs the CPU
    bool region_ = false;    // drawing a region of the frame (BeginRegion)
    SDL_Rect regionClip_{};  // the part of the output it draws
};

}  // namespace engine::render
