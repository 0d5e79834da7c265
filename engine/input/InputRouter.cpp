/*
 * Translates SDL events into presses, back keys and text edits. Handle() sorts the events; mouse
 * and touch positions take separate routes to canvas coordinates and then share Down() and Up(),
 * while keys go to the focused input field. SetGeometry() supplies the sizes these conversions
 * use, and SyncTextInput() has to be called as the focus changes, since typed text reaches
 * Handle() only while SDL's text input is on.
 */
#include "engine/input/InputRouter.h"

#include "engine/ui/InputField.h"

namespace engine::input {

void InputRouter::SetGeometry(const render::CanvasFit& fit, int windowWidth, int windowHeight,
                              int outputWidth, int outputHeight) {
    fit_ = fit;
    // Sizes are kept at 1 or more, so a window reported as 0 wide cannot cause a division by zero
    // in WindowToCanvas().
    windowWidth_ = static_cast<float>(std::max(windowWidth, 1));
    windowHeight_ = static_cast<float>(std::max(windowHeight, 1));
    outputWidth_ = static_cast<float>(std::max(outputWidth, 1));
    outputHeight_ = static_cast<float>(std::max(outputHeight, 1));
}

// Goes through output pixels, which is what the fit expects: with a window 800 wide and an output
// of 1600, x = 100 becomes 200 before ToCanvas().
Vec2 InputRouter::WindowToCanvas(float x, float y) const {
    return fit_.ToCanvas({x * outputWidth_ / windowWidth_, y * outputHeight_ / windowHeight_});
}

Vec2 InputRouter::TouchToCanvas(float nx, float ny) const {
    return fit_.ToCanvas({nx * outputWidth_, ny * outputHeight_});
}

void InputRouter::Down(Vec2 canvas) {
    // A press anywhere but on the focused field takes the focus away from it.
    if (ui::InputField* field = ui::InputField::Focused()) {
        GameObject* target = world_.HitTest(canvas);
        // A press that hits nothing also differs from the field's object and so blurs it.
        if (target != &field->gameObject()) field->Blur();
    }
    world_.PointerDown(canvas);
    pointerDown_ = true;
}

void InputRouter::Up(Vec2 canvas) {
    // Drops a release that has no press before it.
    if (!pointerDown_) return;
    pointerDown_ = false;
    world_.PointerUp(canvas);
}

bool InputRouter::Key(const SDL_KeyboardEvent& key) {
    const SDL_Keycode code = key.keysym.sym;
    if (code == SDLK_ESCAPE || code == SDLK_AC_BACK) {
        // A held key repeats; only its first event goes back, but the repeats are still reported
        // as used.
        if (!key.repeat) world_.Back();
        return true;
    }
    ui::InputField* field = ui::InputField::Focused();
    if (!field) return false;
    switch (code) {
        case SDLK_BACKSPACE:
            field->Backspace();
            return true;
        case SDLK_DELETE:
            field->DeleteForward();
            return true;
        case SDLK_LEFT:
            field->MoveCaretVisually(-1);
            return true;
        case SDLK_RIGHT:
            field->MoveCaretVisually(1);
            return true;
        case SDLK_HOME:
            field->CaretToStart();
            return true;
        case SDLK_END:
            field->CaretToEnd();
            return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // One submit for each press, however long the key is held; the editing keys above do
            // act on repeats.
            if (!key.repeat) field->Submit();
            return true;
        case SDLK_v:
            // Without Ctrl this is an ordinary letter, which arrives as SDL_TEXTINPUT like other
            // typed characters.
            if (key.keysym.mod & KMOD_CTRL) {
                if (char* clip = SDL_GetClipboardText()) {
                    field->InsertText(clip);
                    // SDL allocates the clipboard text and the caller has to free it.
                    SDL_free(clip);
                }
                return true;
            }
            return false;
        default:
            return false;
    }
}

bool InputRouter::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                return false;
            Down(WindowToCanvas(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            return true;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                return false;
            Up(WindowToCanvas(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            return true;
        case SDL_FINGERDOWN:
            if (fingerDown_) return true;  // one finger at a time, as taps go
            fingerDown_ = true;
            finger_ = e.tfinger.fingerId;
            Down(TouchToCanvas(e.tfinger.x, e.tfinger.y));
            return true;
        case SDL_FINGERUP:
            // Only the finger that started the press can end it. Events of other fingers count as
            // used but do nothing.
            if (!fingerDown_ || e.tfinger.fingerId != finger_) return true;
            fingerDown_ = false;
            Up(TouchToCanvas(e.tfinger.x, e.tfinger.y));
            return true;
        case SDL_KEYDOWN:
            return Key(e.key);
        case SDL_TEXTINPUT:
            if (ui::InputField* field = ui::InputField::Focused()) {
                field->InsertText(e.text.text);
                return true;
            }
            return false;
        default:
            return false;
    }
}

// Calls SDL only when the wanted state differs from the last one set, so it can run every frame.
void InputRouter::SyncTextInput() {
    const bool want = ui::InputField::Focused() != nullptr;
    if (want == textInput_) return;
    textInput_ = want;
    if (want)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

}  // namespace engine::input
