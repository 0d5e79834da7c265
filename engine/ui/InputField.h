#pragma once

// A single-line text entry. A tap gives it the keyboard focus (one field at a time has it);
// typed text arrives through InsertText from the app's text input. The field keeps its text
// in UTF-8, counts its character limit in characters (not bytes), never takes line breaks or
// control characters, and shows its text through `textComponent` with `placeholder` shown
// while it is empty. Texts typed by players are never read as markup.
//
//   onValueChanged  after every change of the text
//   onSubmit        Return pressed (the field then loses focus)
//   onEndEdit       the field lost focus, by Return or by a tap elsewhere

#include <string>
#include <vector>

#include "engine/core/WeakRef.h"
#include "engine/ui/Event.h"
#include "engine/ui/Text.h"

namespace engine::ui {

class InputField : public Component {
 public:
    WeakRef<Text> textComponent;
    WeakRef<GameObject> placeholder;
    // Most characters the field holds; 0 for no limit.
    int characterLimit = 0;
    bool interactable = true;
    Color caretColor = Color::Hex(0x202020);

    Event<const std::string&> onValueChanged;
    Event<const std::string&> onSubmit;
    Event<const std::string&> onEndEdit;

    const std::string& text() const { return text_; }
    // Replaces the text (cut to the limit) and raises onValueChanged when it changed.
    void SetText(const std::string& value);
    void SetTextWithoutNotify(const std::string& value);

    // Editing at the caret, as the keyboard drives it. Backspace and Delete remove a whole
    // user-perceived character (an emoji sequence, a letter with its marks) before or after
    // the caret in reading order; in Arabic text that is the one to the caret's right or left.
    void InsertText(const std::string& utf8);
    void Backspace();
    void DeleteForward();
    // Moves the caret by characters in reading order.
    void MoveCaret(int characters);
    // Moves the caret by places on screen, as the arrow keys do: -1 one place to the left,
    // which in Arabic text is one character further on.
    void MoveCaretVisually(int places);
    // The caret's horizontal offset from the left of the text as drawn.
    float CaretOffset(Painter& painter, const TextStyle& style) const;
    void CaretToStart() { caret_ = 0; }
    void CaretToEnd();
    void Submit();
    int caret() const { return caret_; }  // in characters

    bool focused() const;
    void Focus();
    void Blur();
    // The field that has the keyboard focus, if any.
    static InputField* Focused();

    bool HandlesPointer() const override { return true; }

 protected:
    void Start() override { Refresh(); }
    void OnDisable() override;
    void OnDestroy() override;
    void OnTap() override;
    void Draw(Painter& painter) override;

 private:
    void Assign(std::u32string value, bool notify);
    // The caret places from left to right that fall between whole characters.
    std::vector<std::size_t> CaretStops() const;
    void Refresh();

    std::string text_;
    std::u32string chars_;
    int caret_ = 0;
};

}  // namespace engine::ui
