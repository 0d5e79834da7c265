#pragma once

// Turns SDL's input events into the world's: a left mouse button or one finger becomes a
// press and release at a canvas point, Escape (and a phone's back key) becomes the back key,
// and typed text and editing keys go to the input field that has the focus. Touches also
// arrive from SDL as imitation mouse events; those are ignored so that a tap counts once.

#include <SDL.h>

#include "engine/core/World.h"
#include "engine/render/CanvasFit.h"

namespace engine::input {

class InputRouter {
 public:
    explicit InputRouter(World& world) : world_(world) {}

    // The canvas placement in output pixels and the window's size in window coordinates
    // (they differ on high-density screens).
    void SetGeometry(const render::CanvasFit& fit, int windowWidth, int windowHeight,
                     int outputWidth, int outputHeight);

    // Handles one event; true when it was input this router uses.
    bool Handle(const SDL_Event& event);

    Vec2 WindowToCanvas(float x, float y) const;
    // A touch position, as SDL gives it: 0..1 across the window.
    Vec2 TouchToCanvas(float nx, float ny) const;

    // Starts SDL's text input while an input field has the focus and stops it after.
    void SyncTextInput();

 private:
    void Down(Vec2 canvas);
    void Up(Vec2 canvas);
    bool Key(const SDL_KeyboardEvent& key);

    World& world_;
    render::CanvasFit fit_;
    float windowWidth_ = render::kCanvasWidth;
    float windowHeight_ = render::kCanvasHeight;
    float outputWidth_ = render::kCanvasWidth;
    float outputHeight_ = render::kCanvasHeight;
    bool pointerDown_ = false;
    SDL_FingerID finger_ = 0;
    bool fingerDown_ = false;
    bool textInput_ = false;
};

}  // namespace engine::input
