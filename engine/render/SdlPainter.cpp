/*
 * Draws pictures, rectangles and texts given in canvas units through an SDL renderer, using fit_
 * to turn those units into output pixels. A frame opens with BeginFrame for the whole output or
 * BeginRegion for one part of it; both advance the frame counter, age the caches and set the clip
 * that the following draws obey. Pictures go from name to texture, and at a repeated size to a
 * copy scaled beforehand. Texts go through layout and a software surface to a texture kept under a
 * key of everything that shapes it. Covers tells beforehand which output pixels a draw can reach,
 * so its bounds have to stay in step with what the drawing methods do.
 */
#include "engine/render/SdlPainter.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/PictureFiles.h"
#include "engine/log/Log.h"
#include "engine/render/MemoryPictures.h"

namespace engine::render {

namespace {

namespace fs = std::filesystem;

// A text texture not drawn for this many frames is released.
constexpr std::int64_t kTextKeepFrames = 300;
// A scaled copy is made once a picture was drawn at one size in this many frames (a size
// that changes every frame, as in a tween, keeps being scaled as it is drawn), and dropped
// when that size has not been drawn for a while.
constexpr int kScaledAfterUses = 3;
// Age is checked in StartFrame on every sixtieth frame, so an entry outlives this number a little:
// last drawn at frame 10, it is 110 frames old at frame 120 and stays, then 170 old at frame 180
// and goes.
constexpr std::int64_t kScaledKeepFrames = 120;
// The software renderer turns a picture smoothly by sampling four source pixels for every
// output pixel and then blends the result with its tint, several milliseconds a frame for a
// picture a good part of the screen wide (the home screen's rays). A faded picture at least
// this many output pixels large is instead turned from a copy already scaled to its size
// with its tint in it, one source pixel each: a fifth of the cost, and with the picture faded
// the steps along its edges are too faint to tell. Smaller or opaque pictures (dice, pawns,
// the wheel of fortune) keep the smooth turn.
constexpr int kTurnedCopyArea = 256 * 256;
// Colour emoji come as fixed bitmaps; this is the size their font is opened at.
constexpr int kEmojiStrike = 109;
// Emoji are drawn this much taller than the font size, like the glyphs around them.
constexpr float kEmojiScale = 1.15f;

// Emoji have one file whatever the weight, which is why Font and LayoutText both clear the bold
// flag for them.
const char* FontFile(FontFace face, bool bold) {
    switch (face) {
        case FontFace::Latin:
            return bold ? "NotoSans-Bold.ttf" : "NotoSans-Regular.ttf";
        case FontFace::Arabic:
            return bold ? "NotoSansArabic-Bold.ttf" : "NotoSansArabic-Regular.ttf";
        case FontFace::Emoji:
            return "NotoColorEmoji.ttf";
    }
    // Reached only by a value that is none of the enumerators above.
    return "NotoSans-Regular.ttf";
}

SDL_Color ToSdl(Color c) {
    // Clamped before the conversion because a Uint8 wraps: 1.2 would become 306 and be stored as
    // 50. In range, 0.5 gives 127.5 and rounds to 128.
    auto byte = [](float v) { return static_cast<Uint8>(std::lround(Clamp01(v) * 255.0f)); };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

// A sprite name must stay inside the asset folder.
bool SafeSpriteName(const std::string& sprite) {
    // A backslash separates folders on some platforms and not on others, so a name holding one is
    // refused everywhere.
    if (sprite.empty() || sprite.front() == '/' || sprite.find('\\') != std::string::npos)
        return false;
    // Whole path parts are compared, so "a..b.png" passes, while "x/../b.png" is refused even
    // though it would end up inside the folder.
    for (const auto& part : fs::path(sprite))
        if (part == "..") return false;
    return true;
}

// The key holds what changes the texture's pixels, with the size already in output pixels so that
// a new canvas scale makes new entries. The colour's alpha is left out: RenderLayout draws at full
// alpha and DrawText applies the fade, so a fading text keeps one texture. The text comes last, so
// a '|' inside it cannot be taken for a separator.
std::string TextKey(const std::string& text, const TextStyle& s, int pixels, int maxWidth) {
    std::string key;
    key.reserve(text.size() + 64);
    key += std::to_string(pixels);
    key += '|';
    key += std::to_string(maxWidth);
    key += '|';
    const SDL_Color c = ToSdl(s.color);
    key += std::to_string(c.r) + ',' + std::to_string(c.g) + ',' + std::to_string(c.b);
    key += '|';
    key += static_cast<char>('0' + static_cast<int>(s.align));
    key += static_cast<char>('0' + static_cast<int>(s.valign));
    key += s.bold ? 'b' : '-';
    key += s.wrap ? 'w' : '-';
    key += s.richText ? 'r' : '-';
    key += static_cast<char>('0' + static_cast<int>(s.direction));
    key += '|';
    key += text;
    return key;
}

// Every pixel of the surface fully covers what is under it.
bool Opaque(SDL_Surface* surface) {
    const SDL_PixelFormat* format = surface->format;
    if (format->Amask == 0) return true;
    // A surface with alpha in another layout, or one that cannot be locked, counts as not opaque;
    // that answer costs blending and nothing else.
    if (format->BytesPerPixel != 4 || SDL_LockSurface(surface) != 0) return false;
    bool opaque = true;
    for (int y = 0; y < surface->h && opaque; ++y) {
        // Rows are found through the pitch, since a surface may pad them beyond its width.
        const auto* row = reinterpret_cast<const Uint32*>(
            static_cast<const Uint8*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < surface->w; ++x)
            if ((row[x] & format->Amask) != format->Amask) {
                opaque = false;
                break;
            }
    }
    SDL_UnlockSurface(surface);
    return opaque;
}

}  // namespace

fs::path FindFontFolder(const fs::path& assetDir) {
    std::error_code ec;
    const fs::path own = assetDir / "fonts";
    // The error code overload keeps a missing or unreadable folder from throwing.
    if (fs::exists(own / "NotoSans-Regular.ttf", ec)) return own;
#ifdef QUORLAN_SYSTEM_FONT_DIRS
    // Development fallback: the folders the build found the Debian fonts in.
    const std::string dirs = QUORLAN_SYSTEM_FONT_DIRS;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // The last folder has no separator after it, so the end of the string stands in. With
        // "a;b", the first turn takes "a" and moves start to 2, the second takes "b" and moves it
        // to 4, past the length of 3, which ends the loop.
        const std::size_t end = std::min(dirs.find(';', start), dirs.size());
        const fs::path dir = dirs.substr(start, end - start);
        if (!dir.empty() && fs::exists(dir / "NotoSans-Regular.ttf", ec)) return dir;
        start = end + 1;
    }
#endif
    // Returned even without the font in it, so that the constructor has a folder to name in its
    // error.
    return own;
}

// The renderer is borrowed, not owned, and the textures made here belong to it, so the painter has
// to be destroyed before the renderer is. TTF_Init comes before the first call of Font, which
// returns null until the library is ready.
SdlPainter::SdlPainter(SDL_Renderer* renderer, fs::path assetDir)
    : renderer_(renderer), assetDir_(std::move(assetDir)) {
    // SDL_ttf counts its users, so each painter holds its own reference.
    if (TTF_Init() != 0)
        log::Error("text rendering unavailable: {}", TTF_GetError());
    else
        ownsTtf_ = true;
    IMG_Init(IMG_INIT_PNG);
    fontDir_ = FindFontFolder(assetDir_);
    // Opening the regular Latin font stands for text working at all, since LayoutText takes its
    // line metrics from that face. Without it TextTexture returns null at once.
    fontsOk_ = TTF_WasInit() && Font(FontFace::Latin, false, 16) != nullptr;
    if (!fontsOk_) log::Error("no fonts found in {}; texts will not be drawn", fontDir_.string());
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    // Zeroed so that name is null and flags are empty when the query fails; the renderer then
    // counts as not software.
    SDL_RendererInfo info{};
    software_ =
        SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    log::Debug("renderer: {}", info.name != nullptr ? info.name : "unknown");
    FitToOutput();
}

SdlPainter::~SdlPainter() {
    for (auto& [name, p] : pictures_)
        if (p.texture) SDL_DestroyTexture(p.texture);
    for (auto& [key, t] : texts_)
        if (t.texture) SDL_DestroyTexture(t.texture);
    for (auto& [key, s] : scaled_)
        if (s.texture) SDL_DestroyTexture(s.texture);
    // A font that failed to open is kept as null, and fonts must be closed before TTF_Quit shuts
    // the library down.
    for (auto& [key, f] : fonts_)
        if (f) TTF_CloseFont(f);
    if (ownsTtf_) TTF_Quit();
}

void SdlPainter::FitToOutput() {
    int w = 0;
    int h = 0;
    // A failed query or an empty output leaves the previous fit in place, so the scale that
    // MeasureText and TextCenter divide by is not computed from a size of zero.
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && w > 0 && h > 0)
        fit_ = CanvasFit::ForOutput(w, h);
}

// Runs once for each frame or region, before its draws. It can replace fit_ and destroy textures,
// so no pixel position, Picture or TextEntry pointer may be kept across it.
void SdlPainter::StartFrame() {
    ++frame_;
    // A change of the reserved band is noticed here; a change of the output's size alone is not
    // what this test looks at.
    if (fit_.bottomBand != CanvasFit::reservedBottom) FitToOutput();
    DropStaleMemoryPictures();
    // The sweep walks both caches, so it is done on one frame in sixty.
    if (frame_ % 60 != 0) return;
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (frame_ - it->second.lastFrame > kTextKeepFrames) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            // Erasing returns the next element, so the iterator moves on by itself only in the
            // other branch.
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = scaled_.begin(); it != scaled_.end();) {
        if (frame_ - it->second.lastFrame > kScaledKeepFrames) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = scaled_.erase(it);
        } else {
            ++it;
        }
    }
}

SDL_Rect SdlPainter::OutputRect() const {
    // Both stay 0 when the query fails, which makes the rectangle empty.
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return {0, 0, w, h};
}

// The canvas and the band below it, rounded outward to whole pixels. The right edge is rounded
// before left is taken off: an offset of 10.9 and a width of 500.3 end at 511.2, so the clip runs
// from 10 to 512 and is 502 wide, where rounding the width alone would give 501 and lose the last
// column.
SDL_Rect SdlPainter::CanvasClip() const {
    const int left = static_cast<int>(std::floor(fit_.offsetX));
    const int top = static_cast<int>(std::floor(fit_.offsetY));
    return {
        left, top, static_cast<int>(std::ceil(fit_.offsetX + kCanvasWidth * fit_.scale)) - left,
        static_cast<int>(std::ceil(fit_.offsetY + (kCanvasHeight + fit_.bottomBand) * fit_.scale)) -
            top};
}

// True when some of the output lies outside the canvas. Half a pixel of slack absorbs float
// rounding in the fit. The height is taken without the band, so room reserved at the bottom counts
// as uncovered and gets the bars' colour.
bool SdlPainter::BarsShow() const {
    const SDL_Rect output = OutputRect();
    return fit_.offsetX >= 0.5f || fit_.offsetY >= 0.5f ||
           kCanvasWidth * fit_.scale < static_cast<float>(output.w) - 0.5f ||
           kCanvasHeight * fit_.scale < static_cast<float>(output.h) - 0.5f;
}

void SdlPainter::BeginFrame(Color background, Color bars) {
    StartFrame();
    // Makes CutByRegion answer false for the whole frame, as no region edge can cut a picture.
    region_ = false;
    const SDL_Color c = ToSdl(background);
    // A region drawn before may have left its clip behind; on the fast path below nothing else
    // resets it, and the frame's draws would be cut to it.
    SDL_RenderSetClipRect(renderer_, nullptr);
    if (!BarsShow()) {
        // The canvas covers the whole output: one clear in its colour is the fast path.
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
        SDL_RenderClear(renderer_);
        return;
    }
    const SDL_Color b = ToSdl(bars);
    SDL_SetRenderDrawColor(renderer_, b.r, b.g, b.b, 255);
    // SDL's clear ignores the clip and fills the whole target, so the bars come first and the
    // canvas is filled over them.
    SDL_RenderClear(renderer_);
    // The background's own alpha is not used: it is laid down solid, which also lets the fill skip
    // blending.
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    const SDL_FRect canvas{fit_.offsetX, fit_.offsetY, kCanvasWidth * fit_.scale,
                           kCanvasHeight * fit_.scale};
    SDL_RenderFillRectF(renderer_, &canvas);
    // Blending is put back before the frame's draws, as the constructor set it.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    // Nothing of the frame reaches the bars: a picture wider than the canvas (the home
    // screen's rays) is cut at its edge. The band kept below for a banner stays drawable.
    const SDL_Rect clip = CanvasClip();
    SDL_RenderSetClipRect(renderer_, &clip);
}

void SdlPainter::BeginRegion(const SDL_Rect& region, Color background, Color bars) {
    StartFrame();
    // From here on CutByRegion compares pictures with regionClip_, which is set at the end of this
    // method and so has to be in place before the first draw.
    region_ = true;
    // The bars' colour over the region, the canvas's over its part of the canvas (the same
    // pixels BeginFrame leaves there), then every draw kept to the region's part of it.
    SDL_RenderSetClipRect(renderer_, &region);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    const SDL_Color c = ToSdl(background);
    if (BarsShow()) {
        const SDL_Color b = ToSdl(bars);
        SDL_SetRenderDrawColor(renderer_, b.r, b.g, b.b, 255);
        SDL_RenderFillRect(renderer_, &region);
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
        const SDL_FRect canvas{fit_.offsetX, fit_.offsetY, kCanvasWidth * fit_.scale,
                               kCanvasHeight * fit_.scale};
        // The whole canvas rectangle is passed and left to the clip, not cut to the region first,
        // so its fractional edges round the same way as in BeginFrame.
        SDL_RenderFillRectF(renderer_, &canvas);
    } else {
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
        SDL_RenderFillRect(renderer_, &region);
    }
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    const SDL_Rect canvasClip = CanvasClip();
    SDL_Rect clip{};
    // A region wholly in the bars draws nothing (an empty clip would turn clipping off).
    if (!SDL_IntersectRect(&region, &canvasClip, &clip)) clip = {-2, -2, 1, 1};
    SDL_RenderSetClipRect(renderer_, &clip);
    regionClip_ = clip;
}

// True when any part of the box falls outside the region being drawn. With a clip of 50 by 50 at
// (100, 100), a box of 20 by 20 at (110, 110) lies inside and gives false; at (140, 110) only 10
// columns remain and it gives true. ScaledPicture then makes its copy without waiting.
bool SdlPainter::CutByRegion(const SDL_Rect& box) const {
    if (!region_) return false;
    SDL_Rect inside{};
    return !SDL_IntersectRect(&box, &regionClip_, &inside) || inside.w != box.w ||
           inside.h != box.h;
}

// Gives the output pixels a draw may touch, cut to the output, or an empty rectangle when it draws
// nothing there. It must not be too small, or a changed draw would leave old pixels behind. A
// partly filled picture is therefore reported with its whole rectangle.
SDL_Rect SdlPainter::Covers(const FrameRecord::Draw& draw) {
    // The rectangle turned about its centre, its bounds in output pixels.
    auto bounds = [this](Vec2 centerPx, Vec2 sizePx, float degrees) {
        const float r = degrees * kDegToRad;
        // The absolute sine and cosine give the upright box around a turned rectangle: 100 by 40
        // turned by 90 degrees has a half width of 20 and a half height of 50.
        const float c = std::abs(std::cos(r));
        const float s = std::abs(std::sin(r));
        const float halfW = (sizePx.x * c + sizePx.y * s) / 2;
        const float halfH = (sizePx.x * s + sizePx.y * c) / 2;
        // Smoothing, rounding and the turned picture's own rounding reach a pixel or two
        // beyond the exact rectangle.
        constexpr int kMargin = 3;
        const int left = static_cast<int>(std::floor(centerPx.x - halfW)) - kMargin;
        const int top = static_cast<int>(std::floor(centerPx.y - halfH)) - kMargin;
        const int right = static_cast<int>(std::ceil(centerPx.x + halfW)) + kMargin;
        const int bottom = static_cast<int>(std::ceil(centerPx.y + halfH)) + kMargin;
        const SDL_Rect box{left, top, right - left, bottom - top};
        const SDL_Rect output = OutputRect();
        SDL_Rect cut{};
        if (!SDL_IntersectRect(&box, &output, &cut)) return SDL_Rect{0, 0, 0, 0};
        return cut;
    };
    const SDL_Rect none{0, 0, 0, 0};
    if (const auto* image = std::get_if<ImageDraw>(&draw)) {
        // The same test that makes DrawImage return early; the two have to agree. The size may be
        // negative here, hence the absolute values below.
        if (image->color.a <= 0 || image->size.x == 0 || image->size.y == 0) return none;
        return bounds(fit_.ToPixels(image->center),
                      {std::abs(image->size.x) * fit_.scale, std::abs(image->size.y) * fit_.scale},
                      image->rotationDegrees);
    }
    if (const auto* text = std::get_if<TextDraw>(&draw)) {
        // The size of a text is known only from its texture, so this lays it out and renders it
        // when it is not cached, and marks it as used in the current frame.
        const TextEntry* entry = TextTexture(*text);
        if (entry == nullptr) return none;
        return bounds(TextCenter(*text, *entry),
                      {static_cast<float>(entry->width), static_cast<float>(entry->height)},
                      text->rotationDegrees);
    }
    // std::get throws when the draw holds another alternative, so a new kind of draw needs its own
    // branch above.
    const auto& rect = std::get<FrameRecord::Rect>(draw);
    if (rect.color.a <= 0 || rect.size.x <= 0 || rect.size.y <= 0) return none;
    return bounds(fit_.ToPixels(rect.center), rect.size * fit_.scale, rect.rotationDegrees);
}

int SdlPainter::PixelSize(float canvasSize) const {
    return std::max(1, static_cast<int>(std::lround(canvasSize * fit_.scale)));
}

// --- pictures

const SdlPainter::Picture* SdlPainter::LoadPicture(const std::string& sprite) {
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. Memory pictures can change under the same name and take their own path; the others
    // are loaded once and kept until the painter goes.
    if (sprite.rfind(MemoryPictures::kPrefix, 0) == 0) return LoadMemoryPicture(sprite);
    auto it = pictures_.find(sprite);
    // An entry without a texture is a load that failed before; it is not tried again.
    if (it != pictures_.end()) return it->second.texture ? &it->second : nullptr;
    Picture& p = pictures_[sprite];  // a failed load is remembered, and warned about once
    fs::path file;
    if (PictureFiles::IsFileSprite(sprite)) {
        auto registered = PictureFiles::Find(sprite);
        if (!registered) {
            log::Warn("picture '{}' names no registered file; not drawn", sprite);
            return nullptr;
        }
        file = *registered;
    } else if (!SafeSpriteName(sprite)) {
        log::Warn("picture name '{}' is not inside the asset folder; not drawn", sprite);
        return nullptr;
    } else {
        file = assetDir_ / sprite;
    }
    SDL_Surface* surface = IMG_Load(file.string().c_str());
    if (!surface) {
        log::Warn("picture '{}' could not be loaded: {}", sprite, IMG_GetError());
        return nullptr;
    }
    p.texture = SDL_CreateTextureFromSurface(renderer_, surface);
    p.width = surface->w;
    p.height = surface->h;
    // Read before the surface is freed, since the texture's pixels are not at hand afterwards.
    p.opaque = Opaque(surface);
    SDL_FreeSurface(surface);
    if (!p.texture) {
        log::Warn("picture '{}' could not become a texture: {}", sprite, SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(p.texture, SDL_ScaleModeLinear);
    return &p;
}

// Loads again whenever the version registered under the name differs from the one the texture was
// made from. The version is stored before decoding, so bytes that cannot be decoded are tried once
// for each version and then give null.
const SdlPainter::Picture* SdlPainter::LoadMemoryPicture(const std::string& name) {
    const MemoryPictures::Entry* entry = MemoryPictures::Instance().Find(name);
    if (entry == nullptr) return nullptr;
    auto it = pictures_.find(name);
    if (it != pictures_.end() && it->second.memoryVersion == entry->version)
        return it->second.texture ? &it->second : nullptr;
    // Each memory name is listed once, together with its entry in pictures_.
    // DropStaleMemoryPictures relies on that pairing.
    if (it == pictures_.end()) memoryPictures_.push_back(name);
    Picture& p = pictures_[name];
    if (p.texture) SDL_DestroyTexture(p.texture);
    // Resets the texture pointer and sizes after the destroy, so that a failure below leaves a
    // null texture and not a dangling one.
    p = Picture{};
    p.memoryVersion = entry->version;
    SDL_RWops* stream =
        SDL_RWFromConstMem(entry->bytes.data(), static_cast<int>(entry->bytes.size()));
    SDL_Surface* surface = stream != nullptr ? IMG_Load_RW(stream, 1) : nullptr;
    if (!surface) return nullptr;
    p.texture = SDL_CreateTextureFromSurface(renderer_, surface);
    p.width = surface->w;
    p.height = surface->h;
    p.opaque = Opaque(surface);
    SDL_FreeSurface(surface);
    if (!p.texture) return nullptr;
    SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(p.texture, SDL_ScaleModeLinear);
    return &p;
}

// Frees pictures whose name is gone or now holds another version. A replaced one that is still
// drawn is decoded again by LoadMemoryPicture at its next use.
void SdlPainter::DropStaleMemoryPictures() {
    std::erase_if(memoryPictures_, [this](const std::string& name) {
        auto it = pictures_.find(name);
        const MemoryPictures::Entry* entry = MemoryPictures::Instance().Find(name);
        // The lookup is used without a check because every listed name has its entry in pictures_;
        // both are removed together below.
        if (entry != nullptr && entry->version == it->second.memoryVersion) return false;
        if (it->second.texture) SDL_DestroyTexture(it->second.texture);
        pictures_.erase(it);
        return true;
    });
}

// Returns a copy of the picture at exactly this size, or null when the caller should draw from the
// original. With a tint the copy has colour and fade worked in and the tint is part of its key, so
// a fade that changes each frame starts a new entry each time.
SDL_Texture* SdlPainter::ScaledPicture(const std::string& sprite, const Picture& picture, int width,
                                       int height, const SDL_Color* tint, bool cut) {
    // Null is no failure for the callers: they scale while drawing instead. The upper bound keeps
    // a hugely enlarged picture from taking a texture of its own.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return nullptr;
    std::string key = sprite + '#' + std::to_string(width) + 'x' + std::to_string(height);
    if (tint != nullptr)
        key += '@' + std::to_string(tint->r) + ',' + std::to_string(tint->g) + ',' +
               std::to_string(tint->b) + ',' + std::to_string(tint->a);
    ScaledEntry& e = scaled_[key];
    // Refreshed before there is a copy, so an entry that is still counting its uses ages out like
    // the others.
    e.lastFrame = frame_;
    // The version is compared as well as the pointer, because a texture made after the old one was
    // destroyed may get the same address.
    if (e.source != picture.texture || e.sourceVersion != picture.memoryVersion) {
        if (e.texture != nullptr) SDL_DestroyTexture(e.texture);
        e.texture = nullptr;
        e.uses = 0;
        e.source = picture.texture;
        e.sourceVersion = picture.memoryVersion;
    }
    if (e.texture != nullptr) return e.texture;
    // A picture cut by the region's edge is drawn from its copy at once: scaled as it is
    // drawn, it would be sampled a little differently from the same picture drawn whole
    // around the region. (A picture that changes lies inside the region it changes.)
    if (++e.uses < kScaledAfterUses && !cut) return nullptr;
    SDL_Texture* copy = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_TARGET, width, height);
    // The use count stays where it is, so the next draw at this size tries again.
    if (copy == nullptr) return nullptr;
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    // Everything drawn from here until the target is put back lands in the copy.
    if (SDL_SetRenderTarget(renderer_, copy) != 0) {
        SDL_DestroyTexture(copy);
        return nullptr;
    }
    // The picture's pixels, alpha included, scaled into the copy as they are.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    // Clears to transparent, so the parts the picture leaves clear stay clear in the copy.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
    // Blending here would multiply the colours by alpha once, and drawing the copy would do it
    // again, darkening soft edges.
    SDL_SetTextureBlendMode(picture.texture, SDL_BLENDMODE_NONE);
    // White at full alpha leaves the pixels unchanged; an untinted copy gets its tint when it is
    // drawn.
    const SDL_Color mod = tint != nullptr ? *tint : SDL_Color{255, 255, 255, 255};
    SDL_SetTextureColorMod(picture.texture, mod.r, mod.g, mod.b);
    SDL_SetTextureAlphaMod(picture.texture, mod.a);
    SDL_RenderCopy(renderer_, picture.texture, nullptr, nullptr);
    SDL_SetTextureBlendMode(picture.texture, SDL_BLENDMODE_BLEND);
    // The frame's target has to return before the caller draws, or the rest of the frame would go
    // into the copy.
    SDL_SetRenderTarget(renderer_, previous);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureBlendMode(copy, SDL_BLENDMODE_BLEND);
    // A tinted copy is only ever turned (see DrawImage), pixel for pixel.
    if (tint != nullptr) SDL_SetTextureScaleMode(copy, SDL_ScaleModeNearest);
    e.texture = copy;
    return copy;
}

// Half the picture's pixel size: a file of 200 by 100 pixels reports 100 by 50. A picture that
// cannot be loaded reports a default Vec2. Asking for the size loads the picture.
Vec2 SdlPainter::ImageSize(const std::string& sprite) {
    const Picture* p = LoadPicture(sprite);
    if (!p) return {};
    return {static_cast<float>(p->width) / 2.0f, static_cast<float>(p->height) / 2.0f};
}

// A horizontal fill of 0.25 on a texture 200 wide, drawn 400 wide about x 500, takes source
// columns 0 to 50 and puts them at x 300 with a width of 100. With snap, the corner moves to a
// whole pixel while the size stays.
void SdlPainter::CopyPart(SDL_Texture* texture, int texW, int texH, Vec2 centerPx, Vec2 sizePx,
                          float degrees, SDL_Color tint, float u0, float v0, float u1, float v1,
                          bool snap) {
    // The part [u0,u1] x [v0,v1] of the full rectangle, rotated about the full rectangle's
    // centre, so that a partly filled picture turns with the whole one.
    SDL_SetTextureColorMod(texture, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(texture, tint.a);
    const float fw = static_cast<float>(texW);
    const float fh = static_cast<float>(texH);
    const SDL_Rect src{static_cast<int>(std::lround(u0 * fw)),
                       static_cast<int>(std::lround(v0 * fh)),
                       std::max(1, static_cast<int>(std::lround((u1 - u0) * fw))),
                       std::max(1, static_cast<int>(std::lround((v1 - v0) * fh)))};
    SDL_FRect dst{centerPx.x - sizePx.x / 2 + u0 * sizePx.x,
                  centerPx.y - sizePx.y / 2 + v0 * sizePx.y, (u1 - u0) * sizePx.x,
                  (v1 - v0) * sizePx.y};
    if (snap) {
        dst.x = std::round(dst.x);
        dst.y = std::round(dst.y);
    }
    if (degrees == 0) {
        SDL_RenderCopyF(renderer_, texture, &src, &dst);
        return;
    }
    // SDL measures the pivot from the part's own corner, so the full centre is made relative to
    // it: in the example above 500 - 300 = 200, beyond the part's right edge. It is taken after
    // snapping, from the corner actually used.
    const SDL_FPoint pivot{centerPx.x - dst.x, centerPx.y - dst.y};
    SDL_RenderCopyExF(renderer_, texture, &src, &dst, degrees, &pivot, SDL_FLIP_NONE);
}

// Builds a fan of triangles from the centre to points on the rectangle's edge and maps the texture
// over it. A quarter fill of a square gives angles 0 to 80 in tens, the corner at 45 and the end
// at 90: 11 edge points, 12 vertices and 10 triangles.
void SdlPainter::DrawRadial(SDL_Texture* texture, Vec2 centerPx, Vec2 sizePx, float degrees,
                            SDL_Color tint, float amount) {
    // A clockwise pie from the top: the centre, then points on the rectangle's edge.
    const Vec2 half = sizePx * 0.5f;
    const float sweep = Clamp01(amount) * 360.0f;
    std::vector<float> angles;
    for (float a = 0; a < sweep; a += 10.0f) angles.push_back(a);
    // The corners are where the edge turns; include those the sweep passes.
    const float cornerAngle = std::atan2(half.x, half.y) / kDegToRad;
    for (float a : {cornerAngle, 180.0f - cornerAngle, 180.0f + cornerAngle, 360.0f - cornerAngle})
        if (a < sweep) angles.push_back(a);
    angles.push_back(sweep);
    // The corners were appended after the regular steps; neighbours in the list form a triangle,
    // so the order has to follow the sweep.
    std::sort(angles.begin(), angles.end());
    // The tint travels in the vertices here, so the modulation an earlier draw left on the texture
    // is reset to white.
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    std::vector<SDL_Vertex> verts;
    verts.reserve(angles.size() + 1);
    auto vertex = [&](Vec2 local) {
        const Vec2 p = centerPx + Rotate(local, degrees);
        SDL_Vertex v;
        v.position = {p.x, p.y};
        v.color = tint;
        // The position before turning picks the texture point, so the picture turns with its
        // shape.
        v.tex_coord = {Clamp01((local.x + half.x) / sizePx.x),
                       Clamp01((local.y + half.y) / sizePx.y)};
        return v;
    };
    verts.push_back(vertex({0, 0}));
    for (float a : angles) {
        const float r = a * kDegToRad;
        // Screen y grows downward, so angle 0 points to the top and growing angles go clockwise.
        const Vec2 d{std::sin(r), -std::cos(r)};
        // The distance along the ray to the vertical edges, then to the horizontal ones; the
        // smaller is where the ray leaves the rectangle. A ray parallel to a pair of edges gets a
        // huge distance, so the other pair decides.
        const float tx = std::abs(d.x) > 1e-6f ? half.x / std::abs(d.x) : 1e9f;
        const float ty = std::abs(d.y) > 1e-6f ? half.y / std::abs(d.y) : 1e9f;
        verts.push_back(vertex(d * std::min(tx, ty)));
    }
    std::vector<int> indices;
    for (std::size_t i = 1; i + 1 < verts.size(); ++i) {
        indices.push_back(0);
        indices.push_back(static_cast<int>(i));
        indices.push_back(static_cast<int>(i + 1));
    }
    // A sweep of zero leaves the centre and one edge point, which make no triangle.
    if (indices.empty()) return;
    // SDL refuses the whole draw when a texture coordinate leaves 0..1, which rounding at the
    // rectangle's edge would otherwise do now and then (and the timer ring would vanish).
    if (SDL_RenderGeometry(renderer_, texture, verts.data(), static_cast<int>(verts.size()),
                           indices.data(), static_cast<int>(indices.size())) != 0)
        log::Debug("radial fill not drawn: {}", SDL_GetError());
}

void SdlPainter::DrawImage(const ImageDraw& draw) {
    if (draw.color.a <= 0 || draw.size.x == 0 || draw.size.y == 0) return;
    const Picture* p = draw.sprite.empty() ? nullptr : LoadPicture(draw.sprite);
    // An empty name and a failed load part here: the first draws a rectangle, the second draws
    // nothing.
    if (!p) {
        // No picture: a plain rectangle in the tint colour, as an unset sprite draws.
        if (draw.sprite.empty()) DrawRect(draw.center, draw.size, draw.color, draw.rotationDegrees);
        return;
    }
    const Vec2 centerPx = fit_.ToPixels(draw.center);
    const Vec2 sizePx{draw.size.x * fit_.scale, draw.size.y * fit_.scale};
    const SDL_Color tint = ToSdl(draw.color);
    const float amount = Clamp01(draw.fillAmount);
    // An opaque picture drawn untinted and upright covers its rectangle: copied without
    // blending, which for a picture the size of the screen is most of the frame's cost.
    const SDL_BlendMode blend = p->opaque && tint.a == 255 && draw.rotationDegrees == 0
                                    ? SDL_BLENDMODE_NONE
                                    : SDL_BLENDMODE_BLEND;
    // Set on every draw, because the texture is shared and the last draw of it may have chosen the
    // other mode.
    SDL_SetTextureBlendMode(p->texture, blend);
    switch (draw.fill) {
        case ImageDraw::Fill::None:
            // A mirrored picture is drawn straight from its original, without a scaled copy or
            // snapping. The null pivot turns it about the middle of its rectangle. The partial
            // fills below do not look at flipX.
            if (draw.flipX) {
                SDL_SetTextureColorMod(p->texture, tint.r, tint.g, tint.b);
                SDL_SetTextureAlphaMod(p->texture, tint.a);
                const SDL_FRect dst{centerPx.x - sizePx.x / 2, centerPx.y - sizePx.y / 2, sizePx.x,
                                    sizePx.y};
                SDL_RenderCopyExF(renderer_, p->texture, nullptr, &dst, draw.rotationDegrees,
                                  nullptr, SDL_FLIP_HORIZONTAL);
                break;
            }
            // A turned picture keeps the exact scaled copy of each frame: turning a copy
            // scaled beforehand softens its edges.
            // An upright picture lands on whole pixels, the same ones whether it is drawn
            // from its scaled copy or scaled as it is drawn.
            if (draw.rotationDegrees == 0) {
                const int w = static_cast<int>(std::lround(sizePx.x));
                const int h = static_cast<int>(std::lround(sizePx.y));
                const SDL_Rect dst{static_cast<int>(std::lround(centerPx.x - sizePx.x / 2)),
                                   static_cast<int>(std::lround(centerPx.y - sizePx.y / 2)), w, h};
                SDL_Texture* copy =
                    (w != p->width || h != p->height)
                        ? ScaledPicture(draw.sprite, *p, w, h, nullptr, CutByRegion(dst))
                        : nullptr;
                SDL_Texture* from = copy != nullptr ? copy : p->texture;
                SDL_SetTextureColorMod(from, tint.r, tint.g, tint.b);
                SDL_SetTextureAlphaMod(from, tint.a);
                // The copy has its own blend mode, which may be left from a draw with another
                // tint, so the mode chosen above is applied to whichever texture is used.
                SDL_SetTextureBlendMode(from, blend);
                SDL_RenderCopy(renderer_, from, nullptr, &dst);
                break;
            }
            // DrawTurnedCopy returns false without having drawn when the picture is small, at full
            // alpha, or has no copy yet; the smooth turn below then draws it.
            if (draw.rotationDegrees != 0 && software_ &&
                DrawTurnedCopy(draw, *p, centerPx, sizePx, tint))
                break;
            CopyPart(p->texture, p->width, p->height, centerPx, sizePx, draw.rotationDegrees, tint,
                     0, 0, 1, 1);
            break;
        case ImageDraw::Fill::Horizontal:
            // Nothing is drawn at zero, as CopyPart would still take one column of the source.
            if (amount > 0)
                CopyPart(p->texture, p->width, p->height, centerPx, sizePx, draw.rotationDegrees,
                         tint, 0, 0, amount, 1);
            break;
        case ImageDraw::Fill::Vertical:  // fills from the bottom up
            if (amount > 0)
                CopyPart(p->texture, p->width, p->height, centerPx, sizePx, draw.rotationDegrees,
                         tint, 0, 1 - amount, 1, 1);
            break;
        case ImageDraw::Fill::Radial:
            // A full circle is the whole picture, so the plain copy replaces the fan.
            if (amount >= 1)
                CopyPart(p->texture, p->width, p->height, centerPx, sizePx, draw.rotationDegrees,
                         tint, 0, 0, 1, 1);
            else if (amount > 0)
                DrawRadial(p->texture, centerPx, sizePx, draw.rotationDegrees, tint, amount);
            break;
    }
}

// Returns true when it has drawn the picture, false when the caller has to.
bool SdlPainter::DrawTurnedCopy(const ImageDraw& draw, const Picture& picture, Vec2 centerPx,
                                Vec2 sizePx, SDL_Color tint) {
    const int w = static_cast<int>(std::lround(sizePx.x));
    const int h = static_cast<int>(std::lround(sizePx.y));
    // With the threshold at 65536 pixels, 300 by 200 is 60000 and stays with the smooth turn,
    // while 300 by 220 is 66000 and may use a copy.
    if (w * h < kTurnedCopyArea || tint.a == 255) return false;
    // Turned, it reaches at most half its diagonal from its middle.
    const int reach = static_cast<int>(std::ceil(std::hypot(sizePx.x, sizePx.y) / 2)) + 1;
    // A square that holds the picture at any angle, so the cut test need not know the rotation:
    // 300 by 400 has a diagonal of 500, a reach of 251 and a box of 502.
    const SDL_Rect turned{static_cast<int>(std::lround(centerPx.x)) - reach,
                          static_cast<int>(std::lround(centerPx.y)) - reach, 2 * reach, 2 * reach};
    SDL_Texture* copy = ScaledPicture(draw.sprite, picture, w, h, &tint, CutByRegion(turned));
    if (copy == nullptr) return false;
    // Colour and fade are already in the copy's pixels; setting the tint here as well would apply
    // it twice.
    SDL_SetTextureColorMod(copy, 255, 255, 255);
    SDL_SetTextureAlphaMod(copy, 255);
    const SDL_FRect dst{centerPx.x - sizePx.x / 2, centerPx.y - sizePx.y / 2, static_cast<float>(w),
                        static_cast<float>(h)};
    SDL_RenderCopyExF(renderer_, copy, nullptr, &dst, draw.rotationDegrees, nullptr, SDL_FLIP_NONE);
    return true;
}

void SdlPainter::DrawRect(Vec2 center, Vec2 size, Color color, float rotationDegrees) {
    if (color.a <= 0 || size.x <= 0 || size.y <= 0) return;
    const Vec2 centerPx = fit_.ToPixels(center);
    const Vec2 half{size.x * fit_.scale / 2, size.y * fit_.scale / 2};
    // Corners are 12 canvas units round, but no more than half of either side, or the arcs would
    // overlap: at scale 1 a rectangle of 40 by 10 gets a radius of 5.
    const float radius = std::min({12.0f * fit_.scale, half.x, half.y});
    const SDL_Color tint = ToSdl(color);
    std::vector<SDL_Vertex> verts;
    auto add = [&](Vec2 local) {
        const Vec2 p = centerPx + Rotate(local, rotationDegrees);
        SDL_Vertex v;
        v.position = {p.x, p.y};
        v.color = tint;
        v.tex_coord = {0, 0};
        verts.push_back(v);
    };
    // Vertex 0 is the centre that every triangle shares; the outline follows it clockwise from the
    // top right corner.
    add({0, 0});
    constexpr int kSteps = 6;
    const Vec2 corners[4] = {{half.x - radius, -half.y + radius},
                             {half.x - radius, half.y - radius},
                             {-half.x + radius, half.y - radius},
                             {-half.x + radius, -half.y + radius}};
    for (int c = 0; c < 4; ++c) {
        const float start = -90.0f + 90.0f * static_cast<float>(c);
        // Seven points for each quarter circle, 15 degrees apart, make 28 outline points. The
        // straight sides appear between the last point of one corner and the first of the next.
        for (int s = 0; s <= kSteps; ++s) {
            const float a = (start + 90.0f * static_cast<float>(s) / kSteps) * kDegToRad;
            add(corners[c] + Vec2{std::cos(a) * radius, std::sin(a) * radius});
        }
    }
    std::vector<int> indices;
    const int n = static_cast<int>(verts.size());
    for (int i = 1; i < n; ++i) {
        indices.push_back(0);
        indices.push_back(i);
        // The last triangle closes the outline by going back to vertex 1, not to the centre at 0.
        indices.push_back(i + 1 < n ? i + 1 : 1);
    }
    SDL_RenderGeometry(renderer_, nullptr, verts.data(), n, indices.data(),
                       static_cast<int>(indices.size()));
}

// --- text

TTF_Font* SdlPainter::Font(FontFace face, bool bold, int pixels) {
    if (!TTF_WasInit()) return nullptr;
    // Weight and size are fixed before the key is made, so all emoji share one font; their callers
    // scale the result.
    if (face == FontFace::Emoji) {
        bold = false;
        pixels = kEmojiStrike;
    }
    const FontKey key{face, bold, pixels};
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    fs::path file = fontDir_ / FontFile(face, bold);
    std::error_code ec;
    if (bold && !fs::exists(file, ec)) file = fontDir_ / FontFile(face, false);
    TTF_Font* font = TTF_OpenFont(file.string().c_str(), pixels);
    if (!font) {
        log::Warn("font {} could not be opened: {}", file.string(), TTF_GetError());
    } else {
        TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
        // The regular file was taken in place of a missing bold one, so SDL_ttf thickens the
        // glyphs itself.
        if (bold && file.filename() == FontFile(face, false))
            TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    }
    // A failed open is stored as null too, so it is logged once for each key and not on every
    // draw.
    fonts_[key] = font;
    return font;
}

// Asks the regular font at one small size, since which characters a face has does not depend on
// the size drawn. A face that could not be opened provides nothing.
bool SdlPainter::Provides(FontFace face, char32_t cp) {
    auto it = probes_.find(face);
    if (it == probes_.end()) it = probes_.emplace(face, Font(face, false, 16)).first;
    return it->second && TTF_GlyphIsProvided32(it->second, cp);
}

int SdlPainter::MeasurePiece(const Piece& piece, int pixels) {
    TTF_Font* font = Font(piece.face, piece.bold, pixels);
    if (!font || piece.utf8.empty()) return 0;
    // Odd bidi levels run right to left, even ones left to right.
    TTF_SetFontDirection(font, piece.level % 2 ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
    TTF_SetFontScriptName(font, piece.face == FontFace::Arabic ? "Arab" : "Latn");
    int w = 0;
    int h = 0;
    if (TTF_SizeUTF8(font, piece.utf8.c_str(), &w, &h) != 0) return 0;
    // Emoji are measured at their fixed size and scaled to the text. If the font reports 138 by
    // 115 and the text is 20 pixels, the scale is 23 / 115 = 0.2 and the width 27.6, rounded to
    // 28.
    if (piece.face == FontFace::Emoji && h > 0) {
        const float scale = static_cast<float>(pixels) * kEmojiScale / static_cast<float>(h);
        return static_cast<int>(std::lround(static_cast<float>(w) * scale));
    }
    return w;
}

// Tells how many characters from the start of the piece fit into the width. Zero means none fit or
// nothing could be measured; LayoutText handles both by moving on or by forcing one character.
std::size_t SdlPainter::FitCount(const Piece& piece, int pixels, int width) {
    TTF_Font* font = Font(piece.face, piece.bold, pixels);
    if (!font || width <= 0) return 0;
    TTF_SetFontDirection(font, piece.level % 2 ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
    TTF_SetFontScriptName(font, piece.face == FontFace::Arabic ? "Arab" : "Latn");
    if (piece.face == FontFace::Emoji) {
        // Emoji are measured in their bitmap size and drawn scaled to the font size.
        const int h = TTF_FontHeight(font);
        if (h <= 0) return 0;
        // The reverse of the scaling in MeasurePiece: with a height of 115 and 20 pixel text, 46
        // pixels of room become 230 in the font's own size.
        width = static_cast<int>(static_cast<float>(width) * static_cast<float>(h) /
                                 (static_cast<float>(pixels) * kEmojiScale));
    }
    int extent = 0;
    int count = 0;
    if (TTF_MeasureUTF8(font, piece.utf8.c_str(), width, &extent, &count) != 0) return 0;
    return static_cast<std::size_t>(std::max(0, count));
}

// Goes paragraph by paragraph: characters get a face and a bidi level, are grouped into pieces,
// wrapped in logical order, then joined and put into visual order line by line. Reordering comes
// last because which words share a line must be settled first. A maxWidth of 0 means no wrapping.
SdlPainter::Layout SdlPainter::LayoutText(const std::string& text, const TextStyle& style,
                                          int pixels, int maxWidth) {
    Layout layout;
    TTF_Font* latin = Font(FontFace::Latin, false, pixels);
    if (!latin) return layout;
    const std::vector<StyledChar> chars = ParseMarkup(text, style.richText, style.bold);

    bool usesArabic = false;
    bool usesEmoji = false;
    std::size_t start = 0;
    // The comparison includes the end, so an empty text gives one empty line and "a\n" gives two.
    while (start <= chars.size()) {
        std::size_t end = start;
        while (end < chars.size() && chars[end].cp != U'\n') ++end;
        std::u32string para;
        std::vector<bool> bold;
        for (std::size_t i = start; i < end; ++i)
            if (chars[i].cp != U'\r') {
                para.push_back(chars[i].cp);
                bold.push_back(chars[i].bold);
            }
        const auto faces =
            ChooseFaces(para, [this](FontFace f, char32_t cp) { return Provides(f, cp); });
        // Taken over the whole paragraph before wrapping, because a character's level can depend
        // on text that ends up on another line.
        const auto levels = BidiLevels(para, nullptr, BaseOf(style.direction));

        // Pieces: the longest stretches of one face, weight and level, cut between words.
        std::vector<Piece> pieces;
        std::u32string current;
        for (std::size_t i = 0; i < para.size(); ++i) {
            const bool space = para[i] == U' ' || para[i] == U'\t';
            // The first test also guards the others, which look at the character before and at the
            // last piece.
            const bool cut = i == 0 || faces[i] != faces[i - 1] || bold[i] != bold[i - 1] ||
                             levels[i] != levels[i - 1] || space != pieces.back().space;
            if (cut) {
                if (!pieces.empty()) pieces.back().utf8 = EncodeUtf8(current);
                current.clear();
                Piece p;
                p.face = faces[i];
                // Matches Font, which ignores weight for emoji.
                p.bold = bold[i] && faces[i] != FontFace::Emoji;
                p.level = levels[i];
                p.space = space;
                pieces.push_back(p);
                usesArabic |= faces[i] == FontFace::Arabic;
                usesEmoji |= faces[i] == FontFace::Emoji;
            }
            current.push_back(para[i] == U'\t' ? U' ' : para[i]);
        }
        if (!pieces.empty()) pieces.back().utf8 = EncodeUtf8(current);
        for (auto& p : pieces) p.width = MeasurePiece(p, pixels);

        // Greedy wrapping at spaces. A word wider than the whole box is broken between
        // characters (a long name or link must not run out of its box).
        std::vector<std::vector<Piece>> lines(1);
        int lineWidth = 0;
        auto hasWord = [](const std::vector<Piece>& line) {
            return std::any_of(line.begin(), line.end(), [](const Piece& p) { return !p.space; });
        };
        auto newLine = [&] {
            while (!lines.back().empty() && lines.back().back().space) lines.back().pop_back();
            lines.emplace_back();
            lineWidth = 0;
        };
        std::size_t i = 0;
        while (i < pieces.size()) {
            if (pieces[i].space) {
                // A space at the start of a line is skipped, whether the line follows a wrap or
                // opens the paragraph.
                if (!lines.back().empty()) {
                    lines.back().push_back(pieces[i]);
                    lineWidth += pieces[i].width;
                }
                ++i;
                continue;
            }
            std::size_t j = i;
            int wordWidth = 0;
            while (j < pieces.size() && !pieces[j].space) wordWidth += pieces[j++].width;
            // With a limit of 100, a line at 70 and a word of 40 make 110, so the word moves down.
            // A line without a word yet is not left, as that would give an empty one.
            if (maxWidth > 0 && lineWidth + wordWidth > maxWidth && hasWord(lines.back()))
                newLine();
            if (maxWidth > 0 && wordWidth > maxWidth) {
                // A word of 250 in a box of 100 fills two lines with about 100 each and leaves
                // about 50 on the third, where lineWidth stays so that the next word can follow
                // it.
                for (std::size_t k = i; k < j; ++k) {
                    Piece rest = pieces[k];
                    while (true) {
                        const int room = maxWidth - lineWidth;
                        if (rest.width <= room) {
                            lineWidth += rest.width;
                            lines.back().push_back(std::move(rest));
                            break;
                        }
                        // Cut by characters and not by bytes, which could split a UTF-8 sequence.
                        const std::u32string letters = DecodeUtf8(rest.utf8);
                        std::size_t fit = FitCount(rest, pixels, room);
                        // On a line without a word, one character is placed even if it is too
                        // wide; otherwise the rest would never shrink and the loop would not end.
                        // On a line with a word, nothing is placed and the full width is tried
                        // next.
                        if (fit == 0 && !hasWord(lines.back())) fit = 1;
                        fit = std::min(fit, letters.size());
                        if (fit > 0) {
                            Piece head = rest;
                            head.utf8 = EncodeUtf8(std::u32string_view(letters).substr(0, fit));
                            head.width = MeasurePiece(head, pixels);
                            lines.back().push_back(std::move(head));
                            rest.utf8 = EncodeUtf8(std::u32string_view(letters).substr(fit));
                            rest.width = MeasurePiece(rest, pixels);
                        }
                        newLine();
                        if (rest.utf8.empty()) break;
                    }
                }
            } else {
                for (std::size_t k = i; k < j; ++k) lines.back().push_back(pieces[k]);
                lineWidth += wordWidth;
            }
            i = j;
        }

        for (auto& logical : lines) {
            while (!logical.empty() && logical.back().space) logical.pop_back();
            // Join neighbours that can be shaped together (an Arabic phrase with its spaces).
            std::vector<Piece> merged;
            for (auto& p : logical) {
                if (!merged.empty() && merged.back().face == p.face &&
                    merged.back().bold == p.bold && merged.back().level == p.level) {
                    merged.back().utf8 += p.utf8;
                    // The joined piece now holds a word, and RenderLayout skips pieces marked as
                    // space.
                    merged.back().space = false;
                } else {
                    merged.push_back(p);
                }
            }
            std::vector<int> runLevels;
            for (auto& p : merged) {
                // Measured again because text shaped as one run need not be as wide as its parts
                // added up.
                p.width = MeasurePiece(p, pixels);
                runLevels.push_back(p.level);
            }
            Line line;
            // The order names each piece once, so moving them out is sound.
            for (std::size_t k : VisualOrder(runLevels)) {
                line.width += merged[k].width;
                line.pieces.push_back(std::move(merged[k]));
            }
            layout.width = std::max(layout.width, line.width);
            layout.lines.push_back(std::move(line));
        }
        start = end + 1;
    }

    int ascent = TTF_FontAscent(latin);
    // SDL_ttf gives the descent as a negative number, so the sign is turned to make it a height.
    int descent = -TTF_FontDescent(latin);
    int lineSkip = TTF_FontLineSkip(latin);
    // The Arabic metrics count only when that face is used; one Arabic character then raises all
    // lines of the block alike.
    if (usesArabic) {
        if (TTF_Font* arabic = Font(FontFace::Arabic, false, pixels)) {
            ascent = std::max(ascent, TTF_FontAscent(arabic));
            descent = std::max(descent, -TTF_FontDescent(arabic));
        }
    }
    (void)usesEmoji;
    layout.ascent = ascent;
    // With an ascent of 20, a descent of 6 and a skip of 25, the height is 26, so neighbouring
    // lines do not overlap.
    layout.lineHeight = std::max(lineSkip, ascent + descent);
    layout.height = layout.lineHeight * static_cast<int>(layout.lines.size());
    layout.emojiHeight = static_cast<int>(std::lround(static_cast<float>(pixels) * kEmojiScale));
    return layout;
}

// Draws the layout into a transparent surface that the caller has to free. Null comes back for an
// empty layout, such as a text of spaces alone, and when the surface cannot be made.
SDL_Surface* SdlPainter::RenderLayout(const Layout& layout, const TextStyle& style, int pixels) {
    if (layout.width <= 0 || layout.height <= 0) return nullptr;
    SDL_Surface* block = SDL_CreateRGBSurfaceWithFormat(0, layout.width, layout.height, 32,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (!block) return nullptr;
    SDL_FillRect(block, nullptr, SDL_MapRGBA(block->format, 0, 0, 0, 0));
    SDL_Color color = ToSdl(style.color);
    // Full alpha, because the fade is applied when the texture is drawn and is not part of its
    // key.
    color.a = 255;
    for (std::size_t li = 0; li < layout.lines.size(); ++li) {
        const Line& line = layout.lines[li];
        int x = 0;
        if (style.align == TextStyle::Align::Center) x = (layout.width - line.width) / 2;
        if (style.align == TextStyle::Align::Right) x = layout.width - line.width;
        const int top = static_cast<int>(li) * layout.lineHeight;
        const int baseline = top + layout.ascent;
        for (const Piece& piece : line.pieces) {
            TTF_Font* font = Font(piece.face, piece.bold, pixels);
            if (!font || piece.utf8.empty()) continue;
            // Nothing to render, so the pen just moves on. Arabic spaces go through the shaper
            // like the rest of their run.
            if (piece.space && piece.face != FontFace::Arabic) {
                x += piece.width;
                continue;
            }
            TTF_SetFontDirection(font, piece.level % 2 ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
            TTF_SetFontScriptName(font, piece.face == FontFace::Arabic ? "Arab" : "Latn");
            SDL_Surface* run = TTF_RenderUTF8_Blended(font, piece.utf8.c_str(), color);
            if (!run) {
                // The room is kept even if rendering fails, so the pieces after it stay in place.
                x += piece.width;
                continue;
            }
            if (piece.face == FontFace::Emoji) {
                SDL_Surface* argb = SDL_ConvertSurfaceFormat(run, SDL_PIXELFORMAT_ARGB8888, 0);
                if (argb) {
                    const int h = layout.emojiHeight;
                    const int w = piece.width;
                    // Centred on the middle of the lower-case letters around it.
                    const int y = std::clamp(
                        baseline - h + static_cast<int>(std::lround(static_cast<float>(h) * 0.12f)),
                        0, std::max(0, block->h - h));
                    // Cut to what is left of the block, as rounding could carry the emoji past its
                    // edge.
                    SDL_Rect dst{x, y, std::min(w, block->w - x), std::min(h, block->h)};
                    if (dst.w > 0 && dst.h > 0) SDL_SoftStretchLinear(argb, nullptr, block, &dst);
                    SDL_FreeSurface(argb);
                }
            } else {
                // Copies the glyphs with their alpha. Blending them onto the transparent block
                // would darken the soft edges, and drawing the texture blends once more.
                SDL_SetSurfaceBlendMode(run, SDL_BLENDMODE_NONE);
                // Each font's own ascent is taken from the shared baseline, so faces of different
                // height stand on one line.
                SDL_Rect dst{x, baseline - TTF_FontAscent(font), run->w, run->h};
                SDL_BlitSurface(run, nullptr, block, &dst);
            }
            SDL_FreeSurface(run);
            x += piece.width;
        }
    }
    return block;
}

// Lays the text out as TextTexture does and turns the pixels back into canvas units, without
// making a texture. The layout is not cached, so every call does the full work.
Vec2 SdlPainter::MeasureText(const std::string& text, const TextStyle& style, float maxWidth) {
    const int pixels = PixelSize(style.size);
    const int wrapAt = style.wrap && maxWidth > 0 ? PixelSize(maxWidth) : 0;
    const Layout layout = LayoutText(text, style, pixels, wrapAt);
    return {static_cast<float>(layout.width) / fit_.scale,
            static_cast<float>(layout.height) / fit_.scale};
}

// Finds or makes the texture for a text and marks it as used. Null means there is nothing to draw.
// The entry belongs to texts_ and may be released by a later StartFrame.
SdlPainter::TextEntry* SdlPainter::TextTexture(const TextDraw& draw) {
    if (draw.text.empty() || !fontsOk_) return nullptr;
    const float alpha = Clamp01(draw.alpha) * Clamp01(draw.style.color.a);
    if (alpha <= 0) return nullptr;
    const int pixels = PixelSize(draw.style.size);
    const int wrapAt = draw.style.wrap && draw.size.x > 0 ? PixelSize(draw.size.x) : 0;
    // Wrap width and size are those MeasureText uses for the same style, so a measured text and
    // its drawn form break alike.
    const std::string key = TextKey(draw.text, draw.style, pixels, wrapAt);
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        TextEntry entry;
        const Layout layout = LayoutText(draw.text, draw.style, pixels, wrapAt);
        if (SDL_Surface* surface = RenderLayout(layout, draw.style, pixels)) {
            entry.texture = SDL_CreateTextureFromSurface(renderer_, surface);
            entry.width = surface->w;
            entry.height = surface->h;
            SDL_FreeSurface(surface);
            if (entry.texture) SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        }
        ++textRenders_;
        // Stored even when nothing could be rendered, so that a blank or failing text is not laid
        // out again on every draw.
        it = texts_.emplace(key, entry).first;
    }
    TextEntry& entry = it->second;
    entry.lastFrame = frame_;
    return entry.texture != nullptr ? &entry : nullptr;
}

// Gives the middle of the text block in output pixels. In a box 200 wide centred at 100, a left
// aligned block 60 wide starts at 0 and has its middle at 30; that is 70 left of the box's centre,
// or 140 pixels at scale 2, and this offset is what gets turned.
Vec2 SdlPainter::TextCenter(const TextDraw& draw, const TextEntry& entry) const {
    const float w = static_cast<float>(entry.width) / fit_.scale;
    const float h = static_cast<float>(entry.height) / fit_.scale;
    Vec2 topLeft{draw.center.x - w / 2, draw.center.y - h / 2};
    if (draw.style.align == TextStyle::Align::Left) topLeft.x = draw.center.x - draw.size.x / 2;
    if (draw.style.align == TextStyle::Align::Right)
        topLeft.x = draw.center.x + draw.size.x / 2 - w;
    if (draw.style.valign == TextStyle::VAlign::Top) topLeft.y = draw.center.y - draw.size.y / 2;
    if (draw.style.valign == TextStyle::VAlign::Bottom)
        topLeft.y = draw.center.y + draw.size.y / 2 - h;
    // Rotated about the box's centre; the texture keeps its own pixel size.
    const Vec2 boxCenterPx = fit_.ToPixels(draw.center);
    const Vec2 blockCenter = topLeft + Vec2{w / 2, h / 2};
    return boxCenterPx + Rotate((blockCenter - draw.center) * fit_.scale, draw.rotationDegrees);
}

void SdlPainter::DrawText(const TextDraw& draw) {
    TextEntry* entry = TextTexture(draw);
    if (entry == nullptr) return;
    const float alpha = Clamp01(draw.alpha) * Clamp01(draw.style.color.a);
    // The colour is already in the texture, so white leaves it and the emoji's own colours alone
    // and only the fade is added.
    SDL_Color tint{255, 255, 255, static_cast<Uint8>(std::lround(alpha * 255))};
    // An upright text is snapped to whole pixels, which at its own size copies it pixel for pixel
    // and keeps it sharp; a turned one is sampled anyway and moves smoothly without the snap.
    CopyPart(entry->texture, entry->width, entry->height, TextCenter(draw, *entry),
             {static_cast<float>(entry->width), static_cast<float>(entry->height)},
             draw.rotationDegrees, tint, 0, 0, 1, 1, draw.rotationDegrees == 0);
}

}  // namespace engine::render
