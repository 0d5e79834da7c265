/*
 * Builds small object trees in a simulated world, sends them taps or direct calls, and checks
 * clicks, colours and edited text. Listeners write into counters and vectors owned by the test,
 * which are compared afterwards. In the tap tests a frame runs between building the objects and
 * the first tap. The caret tests use a painter with a fixed width per character, so that positions
 * can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/TextRuns.h"
#include "engine/testing/TestWorld.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

using engine::GameObject;
using engine::Vec2;
using engine::testing::TestWorld;
namespace ui = engine::ui;

namespace {

// Returns the object it was given, so that creating, placing and adding a component can be
// chained. A child's centre is relative to its parent: {0, 0} puts a label in the middle of its
// button.
GameObject& Rect(GameObject& o, Vec2 center, Vec2 size) {
    o.transform().localPosition = center;
    o.transform().size = size;
    return o;
}

// A button with a picture and a label, counting its clicks in `clicks`.
ui::Button& MakeButton(engine::World& w, const std::string& name, Vec2 center, int& clicks) {
    auto& o = Rect(w.CreateObject(name), center, {200, 80});
    o.AddComponent<ui::Image>();
    auto& b = o.AddComponent<ui::Button>();
    // The listener holds a reference, so the counter must live for as long as the button can be
    // tapped.
    b.onClick.AddListener([&clicks] { ++clicks; });
    Rect(o.AddChild("Label"), {0, 0}, {180, 60}).AddComponent<ui::Text>("OK");
    return b;
}

}  // namespace

TEST(TapRouting, GoesToTheTopmostActiveButtonAndThroughItsLabel) {
    TestWorld t;
    int below = 0;
    int above = 0;
    // Both buttons are 200 wide, so they span x 260 to 460 and 280 to 480. The point {360, 640}
    // used below lies in both, and only the drawing order decides.
    MakeButton(t.world(), "Below", {360, 640}, below);
    auto& top = MakeButton(t.world(), "Above", {380, 640}, above);
    t.Frames(1);

    // The label is a Text without hit testing; the tap lands on the button drawn last.
    EXPECT_TRUE(t.Tap("Above/Label"));
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 0);

    // Hidden, the upper button neither takes the tap nor blocks it.
    top.gameObject().SetActive(false);
    t.TapAt({360, 640});
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 1);
    EXPECT_FALSE(t.Tap("Above"));

    // A picture drawn over the button blocks it only while it catches taps.
    auto& cover = Rect(t.world().CreateObject("Cover"), {360, 640}, {720, 1280});
    // Created last and as large as 720 by 1280, the cover lies over everything at the tapped
    // point. A new Image catches taps, so the first tap leaves the count at 1.
    auto& coverImage = cover.AddComponent<ui::Image>();
    t.TapAt({360, 640});
    EXPECT_EQ(below, 1);
    coverImage.raycastTarget = false;
    t.TapAt({360, 640});
    EXPECT_EQ(below, 2);
}

TEST(TapRouting, ARemovedListenerAndAPressThatEndsElsewhereDoNotClick) {
    TestWorld t;
    int clicks = 0;
    auto& b = MakeButton(t.world(), "B", {360, 640}, clicks);
    // Adding 100 instead of 1 shows in the total which listeners ran: 101 means both, and a
    // further 1 means only the first.
    const auto extra = b.onClick.AddListener([&clicks] { clicks += 100; });
    t.Frames(1);
    t.Tap("B");
    EXPECT_EQ(clicks, 101);
    b.onClick.RemoveListener(extra);
    // The press starts on the button, but {10, 10} is outside it, so the release must not count as
    // a click.
    t.world().PointerDown({360, 640});
    t.world().PointerUp({10, 10});
    EXPECT_EQ(clicks, 101);
    t.Tap("B");
    EXPECT_EQ(clicks, 102);
}

TEST(ButtonTest, NotInteractableSwallowsTapsAndLooksDisabled) {
    TestWorld t;
    int behind = 0;
    int clicks = 0;
    MakeButton(t.world(), "Behind", {360, 640}, behind);
    // Same centre and size as "Behind", so a tap let through by this button would be counted
    // there.
    auto& b = MakeButton(t.world(), "B", {360, 640}, clicks);
    t.Frames(1);
    auto* image = b.gameObject().GetComponent<ui::Image>();

    b.SetInteractable(false);
    t.Tap("B");
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(behind, 0) << "a disabled button must not pass the tap to what lies below";
    // The tint follows the button's state at once; no frame runs between the change and the check.
    EXPECT_EQ(image->stateTint(), b.disabledColor);
    EXPECT_LT(image->DrawnColor().a, 1.0f);

    b.SetInteractable(true);
    EXPECT_EQ(image->stateTint(), b.normalColor);
    t.world().PointerDown({360, 640});
    EXPECT_TRUE(b.pressed());
    EXPECT_EQ(image->stateTint(), b.pressedColor);
    t.world().PointerUp({360, 640});
    EXPECT_FALSE(b.pressed());
    EXPECT_EQ(image->stateTint(), b.normalColor);
    EXPECT_EQ(clicks, 1);
}

TEST(ToggleTest, TapFlipsShowsTheGraphicAndReports) {
    TestWorld t;
    auto& o = Rect(t.world().CreateObject("Sound"), {100, 100}, {80, 80});
    auto& mark = o.AddChild("On");
    auto& toggle = o.AddComponent<ui::Toggle>();
    // The toggle switches this object on and off with its value. The value starts as off, so the
    // mark is hidden by the end of the first frame.
    toggle.graphic = &mark;
    std::vector<bool> seen;
    toggle.onValueChanged.AddListener([&](bool on) { seen.push_back(on); });
    t.Frames(1);
    EXPECT_FALSE(mark.activeSelf());

    t.Tap("Sound");
    EXPECT_TRUE(toggle.isOn());
    EXPECT_TRUE(mark.activeSelf());
    toggle.SetIsOn(true);  // no change, no event
    // Updates the mark like a normal change but tells no listener.
    toggle.SetIsOnWithoutNotify(false);
    EXPECT_FALSE(mark.activeSelf());
    toggle.interactable = false;
    t.Tap("Sound");
    EXPECT_FALSE(toggle.isOn());
    // One entry, from the first tap: the repeated value, the silent change and the tap while not
    // interactable add nothing.
    EXPECT_EQ(seen, std::vector<bool>{true});
}

class InputFieldTest : public ::testing::Test {
 protected:
    void SetUp() override {
        auto& o = Rect(t.world().CreateObject("Name"), {360, 300}, {400, 70});
        field = &o.AddComponent<ui::InputField>();
        auto& textObject = Rect(o.AddChild("Text"), {0, 0}, {380, 60});
        text = &textObject.AddComponent<ui::Text>();
        text->style.richText = true;  // the field must switch markup off for typed text
        placeholder = &o.AddChild("Placeholder");
        // The field shows its content through this Text and hides the placeholder once there is
        // something to show.
        field->textComponent = text;
        field->placeholder = placeholder;
        field->onValueChanged.AddListener([this](const std::string& s) { changes.push_back(s); });
        field->onSubmit.AddListener([this](const std::string& s) { submitted.push_back(s); });
        field->onEndEdit.AddListener([this](const std::string& s) { ended.push_back(s); });
        t.Frames(1);
    }

    // Owns the objects behind the pointers below, which are valid only while it lives.
    TestWorld t;
    ui::InputField* field = nullptr;
    ui::Text* text = nullptr;
    GameObject* placeholder = nullptr;
    std::vector<std::string> changes, submitted, ended;
};

TEST_F(InputFieldTest, TapFocusesTypingShowsTextAndReturnSubmits) {
    EXPECT_TRUE(placeholder->activeSelf());
    EXPECT_EQ(ui::InputField::Focused(), nullptr);
    t.Tap("Name");
    EXPECT_EQ(ui::InputField::Focused(), field);

    // The markup is typed on purpose: it must appear as plain characters and not be read as a
    // style.
    field->InsertText("Ana <b>");
    EXPECT_EQ(text->text, "Ana <b>");
    EXPECT_FALSE(text->style.richText);
    EXPECT_FALSE(placeholder->activeSelf());
    field->Backspace();
    // Submitting raises onSubmit and onEndEdit with the same text and gives up the focus. It adds
    // no entry to the changes, which hold just the insertion and the backspace.
    field->Submit();
    EXPECT_EQ(submitted, std::vector<std::string>{"Ana <b"});
    EXPECT_EQ(ended, std::vector<std::string>{"Ana <b"});
    EXPECT_EQ(ui::InputField::Focused(), nullptr);
    EXPECT_EQ(changes, (std::vector<std::string>{"Ana <b>", "Ana <b"}));
}

TEST_F(InputFieldTest, LimitCountsCharactersAndLineBreaksAreDropped) {
    field->characterLimit = 5;
    // The first five characters take six bytes, as the accented letter needs two. A limit counted
    // in bytes would stop one letter early.
    field->InsertText("h\xC3\xA9llo w\xC3\xB6rld");  // "héllo wörld"
    EXPECT_EQ(field->text(), "h\xC3\xA9llo");
    // The line break, the tab and the control character 1 are dropped, and the letters around them
    // close up.
    field->SetText("a\nb\tc\x01");
    EXPECT_EQ(field->text(), "abc");
    // Backspace removes a whole character, never half of one.
    field->SetText("\xD9\x85\xD8\xB1");  // two Arabic letters, two bytes each
    field->Backspace();
    EXPECT_EQ(field->text(), "\xD9\x85");
    // Editing in the middle, at the caret.
    field->SetText("ac");
    // SetText leaves the caret at the end, here 2. One step back makes it 1, and inserting a
    // letter there moves it on to 2.
    field->MoveCaret(-1);
    field->InsertText("b");
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(field->caret(), 2);
}

// Measures 10 units a character (code point).
class CountingPainter : public engine::Painter {
 public:
    // Drawing does nothing, since the tests use this painter for text widths alone.
    void DrawImage(const engine::ImageDraw&) override {}
    void DrawText(const engine::TextDraw&) override {}
    void DrawRect(Vec2, Vec2, engine::Color, float) override {}
    Vec2 ImageSize(const std::string&) override { return {}; }
    Vec2 MeasureText(const std::string& s, const engine::TextStyle&, float) override {
        // Decoding first makes the width depend on code points and not bytes: three Arabic letters
        // are six bytes but 30 units.
        return {10.0f * static_cast<float>(engine::render::DecodeUtf8(s).size()), 20};
    }
};

TEST_F(InputFieldTest, ArabicTextIsEditedInTheOrderItIsRead) {
    CountingPainter painter;
    const engine::TextStyle style;
    field->SetText("\u0645\u0631\u062d");  // three Arabic letters, read from the right
    EXPECT_EQ(field->caret(), 3);
    EXPECT_FLOAT_EQ(field->CaretOffset(painter, style), 0);  // the end is at the left
    // To the left lies the direction of reading, and the caret is already at the end, so it stays.
    field->MoveCaretVisually(-1);
    EXPECT_EQ(field->caret(), 3);
    field->MoveCaretVisually(1);  // the right arrow goes back one letter
    EXPECT_EQ(field->caret(), 2);
    // The offset counts from the left edge. With one 10-unit letter between the caret and the end
    // it is 10, and at the start of the text it is the full 30.
    EXPECT_FLOAT_EQ(field->CaretOffset(painter, style), 10);
    field->CaretToStart();
    EXPECT_FLOAT_EQ(field->CaretOffset(painter, style), 30);
    // Latin text keeps its arrows.
    field->SetText("ab");
    field->MoveCaretVisually(-1);
    EXPECT_EQ(field->caret(), 1);
    EXPECT_FLOAT_EQ(field->CaretOffset(painter, style), 10);

    // Backspace and Delete take a letter with its vowel mark, or a whole emoji, at once.
    field->SetText("\u0645\u064E\u0631");
    // Puts the caret after the vowel mark and before the last letter, so Backspace has to remove
    // two code points.
    field->MoveCaret(-1);
    field->Backspace();
    EXPECT_EQ(field->text(), "\u0631");
    // Two emoji held together by a zero-width joiner are drawn as one, so the three code points
    // between a and b must go together.
    field->SetText("a\U0001F468\u200D\U0001F469b");
    field->MoveCaret(-1);
    field->Backspace();
    EXPECT_EQ(field->text(), "ab");
    field->CaretToStart();
    field->SetText("\U0001F44D\U0001F3FDx");
    // SetText has put the caret at the end again, where there is nothing to delete forward. The
    // thumb and its skin tone are two code points but one character to the user.
    field->CaretToStart();
    field->DeleteForward();
    EXPECT_EQ(field->text(), "x");
}

TEST_F(InputFieldTest, HidingTheFieldEndsTheEdit) {
    t.Tap("Name");
    field->InsertText("x");
    field->gameObject().SetActive(false);
    // Focused is asked of the class and not of one field, so a focus left behind would also reach
    // other tests that expect none at the start.
    EXPECT_EQ(ui::InputField::Focused(), nullptr);
    EXPECT_EQ(ended, std::vector<std::string>{"x"});
}

TEST(GroupAlpha, MultipliesDownTheTree) {
    TestWorld t;
    auto& parent = t.world().CreateObject("Panel");
    auto& group = parent.AddComponent<ui::CanvasGroup>();
    group.alpha = 0.5f;
    auto& img = parent.AddChild("Icon").AddComponent<ui::Image>();
    img.color.a = 0.5f;
    t.Frames(1);
    // 0.5 from the group times 0.5 from the image. A disabled group no longer takes part, which
    // leaves the image's own 0.5.
    EXPECT_FLOAT_EQ(img.DrawnColor().a, 0.25f);
    group.SetEnabled(false);
    EXPECT_FLOAT_EQ(img.DrawnColor().a, 0.5f);
}

TEST(TextTest, StyleColourAndGraphicColourBothColourIt) {
    TestWorld t;
    engine::TextStyle style;
    style.color = engine::Color{1, 0.5f, 0, 0.8f};
    auto& text = t.world().CreateObject("Label").AddComponent<ui::Text>("Hi", style);
    EXPECT_EQ(text.DrawnStyle().color, (engine::Color{1, 0.5f, 0, 1}));
    text.color = engine::Color{0.5f, 1, 1, 0.5f};
    // Red, green and blue are multiplied: 1 x 0.5, 0.5 x 1 and 0 x 1. The alpha stays 1 in both
    // checks, so neither the style's 0.8 nor the graphic's 0.5 appears in this colour.
    EXPECT_EQ(text.DrawnStyle().color, (engine::Color{0.5f, 0.5f, 0, 1}));
}
