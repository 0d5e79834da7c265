/*
 * Keeps the tip and the mode card in step with BidAmount's static mode flags. An arrow turns the
 * card, sets the mode on the panel and only then refreshes the tip, because SetTip reads those
 * flags.
 */
#include "game/setup/Tips.h"

#include "game/setup/BidAmount.h"

namespace game {

Tips* Tips::Instance = nullptr;

void Tips::OnEnable() {
    // The first enabled instance keeps the pointer until it is destroyed.
    if (Instance == nullptr) Instance = this;
}

void Tips::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

void Tips::SetTip() {
    // Master wins if both flags are set; with neither, entry 0 is shown.
    const std::size_t shown = BidAmount::MasterMode ? 1 : BidAmount::QuickMode ? 2 : 0;
    for (std::size_t i = 0; i < Tip.size(); ++i)
        if (Tip[i] != nullptr) Tip[i]->SetActive(i == shown);
}

void ModeCarousel::OnEnable() {
    // The card of the mode the panel holds.
    Show(BidAmount::MasterMode ? 1 : BidAmount::QuickMode ? 2 : 0);
}

void ModeCarousel::Show(int index) {
    current = index;
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (cards[i] != nullptr) cards[i]->SetActive(static_cast<int>(i) == index);
}

namespace {
void Select(int index) {
    BidAmount* panel = BidAmount::Instance();
    // Without a panel the card still turns, but no mode is set.
    if (panel == nullptr) return;
    if (index == 0) panel->SetModeToClassic(true);
    if (index == 1) panel->SetModeToMaster(true);
    if (index == 2) panel->SetModeToQuick(true);
}
}  // namespace

void ModeCarousel::Right() {
    Show(current == 2 ? 0 : current + 1);
    Select(current);
    if (Tips::Instance != nullptr) Tips::Instance->SetTip();
}

void ModeCarousel::Left() {
    Show(current == 0 ? 2 : current - 1);
    Select(current);
    if (Tips::Instance != nullptr) Tips::Instance->SetTip();
}

}  // namespace game
