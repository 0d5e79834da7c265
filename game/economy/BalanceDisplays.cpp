/*
 * Ties each balance label to its notification for as long as the component lives, by creating a
 * binding in Awake and dropping it in OnDestroy.
 */
#include "game/economy/BalanceDisplays.h"

#include "engine/ui/Text.h"

namespace game {

namespace {
// Captures the component's pointer field by reference, so a label assigned later is picked up by
// the next refresh.
BalanceLabelBinding::SetText Into(engine::ui::Text*& label) {
    return [&label](const std::string& text) {
        if (label != nullptr) label->SetText(text);
    };
}
}  // namespace

void CoinsDisplay::Awake() {
    binding_ = std::make_unique<BalanceLabelBinding>(BalanceLabelBinding::Balance::Coins,
                                                     Into(coinsLabel));
}
void CoinsDisplay::OnDestroy() {
    binding_.reset();
}
void CoinsDisplay::OnCoinsUpdated() {
    if (binding_) binding_->Refresh();
}

void GemsDisplay::Awake() {
    binding_ =
        std::make_unique<BalanceLabelBinding>(BalanceLabelBinding::Balance::Gems, Into(coinsLabel));
}
void GemsDisplay::OnDestroy() {
    binding_.reset();
}
void GemsDisplay::OnGemsUpdated() {
    if (binding_) binding_->Refresh();
}

}  // namespace game
