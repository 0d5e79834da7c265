/*
 * Edits one line of text kept as code points, with a caret that is an index between them, and
 * gives focus to one field at a time. An edit builds the whole new string and passes it through
 * Assign, which filters, limits, encodes and refreshes the Text and placeholder before listeners
 * hear of the change. Movement on screen and the drawn caret use the visual order, which differs
 * from the stored order in right-to-left text.
 */
#include "engine/ui/InputField.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/render/TextRuns.h"

namespace engine::ui {

namespace {

WeakRef<InputField> gFocused;

bool Allowed(char32_t cp) {
    // Control characters, line and paragraph separators and the replacement character are dropped,
    // so a pasted line break joins its lines.
    return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) && cp != 0x2028 && cp != 0x2029 &&
           cp != 0xFFFD;
}

}  // namespace

InputField* InputField::Focused() {
    return gFocused.get();
}

bool InputField::focused() const {
    return gFocused.get() == this;
}

void InputField::Focus() {
    if (!interactable || focused()) return;
    if (InputField* other = gFocused.get()) other->Blur();
    gFocused = this;
    CaretToEnd();
}

void InputField::Blur() {
    if (!focused()) return;
    // Cleared before the listeners run, so one that disables this field or blurs it again does not
    // raise onEndEdit twice.
    gFocused = nullptr;
    onEndEdit.Invoke(text_);
}

void InputField::OnDisable() {
    Blur();
}

void InputField::OnDestroy() {
    if (focused()) gFocused = nullptr;
}

void InputField::OnTap() {
    Focus();
}

void InputField::Assign(std::u32string value, bool notify) {
    std::erase_if(value, [](char32_t cp) { return !Allowed(cp); });
    if (characterLimit > 0 && value.size() > static_cast<std::size_t>(characterLimit))
        value.resize(static_cast<std::size_t>(characterLimit));
    const bool changed = value != chars_;
    chars_ = std::move(value);
    text_ = render::EncodeUtf8(chars_);
    caret_ = std::clamp(caret_, 0, static_cast<int>(chars_.size()));
    Refresh();
    if (changed && notify) onValueChanged.Invoke(text_);
}

void InputField::SetText(const std::string& value) {
    // The end of the unfiltered text, which Assign clamps: a, line break, b puts the caret at 3,
    // then at 2.
    caret_ = static_cast<int>(render::DecodeUtf8(value).size());
    Assign(render::DecodeUtf8(value), true);
}

void InputField::SetTextWithoutNotify(const std::string& value) {
    caret_ = static_cast<int>(render::DecodeUtf8(value).size());
    Assign(render::DecodeUtf8(value), false);
}

void InputField::InsertText(const std::string& utf8) {
    if (!interactable) return;
    std::u32string add = render::DecodeUtf8(utf8);
    // Filtered before counting, so the room goes to characters that stay and the caret moves by
    // what is really inserted.
    std::erase_if(add, [](char32_t cp) { return !Allowed(cp); });
    if (characterLimit > 0) {
        // With a limit of 10 and 8 characters present, 5 pasted ones are cut to 2; max keeps a
        // negative room from becoming a huge size.
        const auto room =
            static_cast<std::size_t>(std::max(0, characterLimit - static_cast<int>(chars_.size())));
        if (add.size() > room) add.resize(room);
    }
    if (add.empty()) return;
    std::u32string next = chars_;
    next.insert(static_cast<std::size_t>(caret_), add);
    caret_ += static_cast<int>(add.size());
    Assign(std::move(next), true);
}

void InputField::Backspace() {
    if (!interactable || caret_ <= 0) return;
    const auto caret = static_cast<std::size_t>(caret_);
    std::size_t from = 0;
    // The last boundary before the caret starts the cluster to remove: a letter with a combining
    // accent has boundaries 0 and 2, so one press at caret 2 erases both code points.
    for (std::size_t cut : render::GraphemeBoundaries(chars_))
        if (cut < caret) from = cut;
    std::u32string next = chars_;
    next.erase(from, caret - from);
    caret_ = static_cast<int>(from);
    Assign(std::move(next), true);
}

void InputField::DeleteForward() {
    if (!interactable || caret_ >= static_cast<int>(chars_.size())) return;
    const auto caret = static_cast<std::size_t>(caret_);
    std::size_t to = chars_.size();
    for (std::size_t cut : render::GraphemeBoundaries(chars_))
        if (cut > caret) {
            to = cut;
            break;
        }
    std::u32string next = chars_;
    next.erase(caret, to - caret);
    Assign(std::move(next), true);
}

std::vector<std::size_t> InputField::CaretStops() const {
    const Text* t = textComponent.get();
    const render::BaseDirection base =
        t != nullptr ? render::BaseOf(t->style.direction) : render::BaseDirection::Auto;
    const std::vector<std::size_t> cuts = render::GraphemeBoundaries(chars_);
    std::vector<std::size_t> stops;
    // Places inside a grapheme cluster are left out, so one step passes a whole cluster.
    for (std::size_t stop : render::VisualCaretStops(chars_, base))
        if (std::binary_search(cuts.begin(), cuts.end(), stop)) stops.push_back(stop);
    return stops;
}

void InputField::MoveCaretVisually(int places) {
    const std::vector<std::size_t> stops = CaretStops();
    const auto at = std::find(stops.begin(), stops.end(), static_cast<std::size_t>(caret_));
    if (at == stops.end()) return;
    // Counted in places on screen and held at both ends: from the third of 5 stops, 4 places
    // onward end at the last.
    const int k = std::clamp(static_cast<int>(at - stops.begin()) + places, 0,
                             static_cast<int>(stops.size()) - 1);
    caret_ = static_cast<int>(stops[static_cast<std::size_t>(k)]);
}

float InputField::CaretOffset(Painter& painter, const TextStyle& style) const {
    // The width of what is drawn left of the caret: the visual slots before the caret's
    // place, measured a stretch of one direction at a time so letters keep their joined forms.
    const render::BaseDirection base = render::BaseOf(style.direction);
    const std::vector<std::size_t> stops = render::VisualCaretStops(chars_, base);
    const auto at = std::find(stops.begin(), stops.end(), static_cast<std::size_t>(caret_));
    const auto slots = static_cast<std::size_t>(at - stops.begin());
    const std::vector<int> levels = render::BidiLevels(chars_, nullptr, base);
    const std::vector<std::size_t> logicalAt = render::VisualOrder(levels);
    float width = 0;
    std::size_t k = 0;
    while (k < slots && k < logicalAt.size()) {
        std::size_t lo = logicalAt[k];
        std::size_t hi = lo;
        std::size_t j = k + 1;
        // A stretch grows while stored positions are neighbours, rising or falling: slots holding
        // 5, 4, 3 give lo 3 and hi 5, measured as one piece in stored order.
        while (j < slots && levels[logicalAt[j]] == levels[lo] &&
               (logicalAt[j] == hi + 1 || logicalAt[j] + 1 == lo)) {
            lo = std::min(lo, logicalAt[j]);
            hi = std::max(hi, logicalAt[j]);
            ++j;
        }
        const std::string piece =
            render::EncodeUtf8(std::u32string_view(chars_).substr(lo, hi - lo + 1));
        width += painter.MeasureText(piece, style, 0).x;
        k = j;
    }
    return width;
}

void InputField::MoveCaret(int characters) {
    caret_ = std::clamp(caret_ + characters, 0, static_cast<int>(chars_.size()));
}

void InputField::CaretToEnd() {
    caret_ = static_cast<int>(chars_.size());
}

void InputField::Submit() {
    // onSubmit comes before the onEndEdit that Blur raises when the field is still focused.
    onSubmit.Invoke(text_);
    Blur();
}

void InputField::Refresh() {
    if (Text* t = textComponent.get()) {
        t->style.richText = false;
        t->SetText(text_);
    }
    if (GameObject* p = placeholder.get()) p->SetActive(chars_.empty());
}

void InputField::Draw(Painter& painter) {
    // The field's own background is the picture on its object, if any; this draws the caret,
    // blinking in real time so it keeps blinking in a paused game.
    if (!focused()) return;
    Text* t = textComponent.get();
    if (!t || !t->gameObject().activeInHierarchy()) return;
    // Shown in the first half of each second: at 12.3 it is drawn, at 12.7 not.
    if (std::fmod(world().clock().unscaledTime(), 1.0) >= 0.5) return;
    const TextStyle style = t->DrawnStyle();
    const Vec2 center = t->transform().WorldCenter();
    const Vec2 box = t->transform().WorldSize();
    const float full = text_.empty() ? 0 : painter.MeasureText(text_, style, 0).x;
    const float upto = CaretOffset(painter, style);
    // A 100 wide text in a 300 wide box centred at 360 starts at 210, 310 or 410 for left, centre
    // and right.
    float left = center.x - box.x / 2;
    if (style.align == TextStyle::Align::Center) left = center.x - full / 2;
    if (style.align == TextStyle::Align::Right) left = center.x + box.x / 2 - full;
    Color c = caretColor;
    c.a *= HierarchyAlpha(gameObject());
    // DrawRect takes a centre, so adding 1 puts the left edge of the 2 wide bar at the insertion
    // point.
    painter.DrawRect({left + upto + 1, center.y}, {2, style.size * 1.1f}, c);
}

}  // namespace engine::ui
