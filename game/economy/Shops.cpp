/*
 * Carries out the steps both shops share, from choosing an entry to storing it. Select marks an
 * entry as pending and fills the dialog; Confirm takes a pending entry, checks ownership and
 * balance, and stores the result, while the subclasses supply the store keys, the currency and the
 * reaction to a changed choice. Ownership and choice are read from the preference store whenever
 * needed, so the pending marks and ConfirmDefault are the only selection state held in memory.
 */
#include "game/economy/Shops.h"

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Text.h"
#include "game/economy/Catalogue.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/online/MultiplayerController.h"
#include "game/shell/Localization.h"
#include "game/shell/LocalizedLabel.h"

namespace game {

namespace {

void Show(engine::GameObject* o, bool shown) {
    if (o != nullptr) o->SetActive(shown);
}

using catalogue::IsEntry;
using catalogue::OwnedKey;
using catalogue::StoredChoice;

}  // namespace

// --- CatalogueShop

CatalogueShop::CatalogueShop(std::string keyPrefix, std::string useKey)
    : keyPrefix_(std::move(keyPrefix)), useKey_(std::move(useKey)) {}

// The default entry is tracked by ConfirmDefault; slot 0 of the pending array is never set.
bool CatalogueShop::Pending(int index) const {
    if (index == 0) return ConfirmDefault;
    return IsEntry(index) && pending_[static_cast<std::size_t>(index)];
}

// The default needs no stored key. For the others only a stored 1 means owned, and an index
// outside the catalogue is never owned.
bool CatalogueShop::Owned(int index) const {
    if (index == 0) return true;
    return IsEntry(index) && engine::Prefs::Instance().GetInt(OwnedKey(keyPrefix_, index), 0) == 1;
}

int CatalogueShop::Chosen() const {
    return StoredChoice(keyPrefix_);
}

void CatalogueShop::Select(int index) {
    if (index < 1 || index >= kEntries) index = 0;
    Show(ConfirmationDialogue, true);
    if (index == 0) {
        ConfirmDefault = true;
    } else {
        // Marks add up until CloseButton clears them: after entry 4 and then entry 2 both are
        // pending, and Confirm takes 2.
        pending_[static_cast<std::size_t>(index)] = true;
    }
    // Previews are indexed by entry number, so showing one hides all the others, the default's
    // included.
    for (std::size_t i = 0; i < popUps_.size(); ++i) Show(popUps_[i], static_cast<int>(i) == index);
    if (PriceTag == nullptr) return;
    if (index == 0) {
        ShowText(*PriceTag, Tr("shop.free"));
    } else if (Owned(index)) {
        ShowText(*PriceTag, Tr(useKey_));
    } else {
        // Prices are indexed by entry number too, which leaves slot 0 to the default entry.
        const auto i = static_cast<std::size_t>(index);
        ShowText(*PriceTag, i < prices_.size() ? std::to_string(prices_[i]) : "");
    }
}

// Clears the marks only; hiding the dialog is up to the caller.
void CatalogueShop::CloseButton() {
    ConfirmDefault = false;
    pending_.fill(false);
}

// The value must be stored before ChoiceChanged runs, because TokenSelection reads it back from
// the store to publish it.
void CatalogueShop::StoreChoice(int index) {
    engine::Prefs::Instance().SetInt(keyPrefix_, index);
    ChoiceChanged();
}

void CatalogueShop::Confirm() {
    // A pending default wins over any other pending entry and needs neither a balance check nor a
    // charge.
    if (ConfirmDefault) {
        StoreChoice(0);
        engine::Prefs::Instance().Save();
        Show(ConfirmationDialogue, false);
        CloseButton();
        CloseShop();
        return;
    }
    int k = 0;
    for (int i = 1; i < kEntries && k == 0; ++i)
        if (pending_[static_cast<std::size_t>(i)]) k = i;
    if (k == 0) return;  // the dialog shown without a choice
    // An owned entry is only switched to, without touching the balance.
    if (Owned(k)) {
        CloseButton();
        StoreChoice(k);
        engine::Prefs::Instance().Save();
        Show(ConfirmationDialogue, false);
        CloseShop();
        return;
    }
    const auto i = static_cast<std::size_t>(k);
    const int price = i < prices_.size() ? prices_[i] : 0;
    // A balance equal to the price is enough: 300 coins buy an entry that costs 300.
    if (Balance() < price) {
        Show(ErrorDialogue, true);  // the dialog and its pending entry stay
        return;
    }
    {
        // The charge, the choice and the ownership reach the disk in one save.
        CoinsAndGemsBank::Transaction purchase;
        CloseButton();
        Charge(price);
        StoreChoice(k);
        engine::Prefs::Instance().SetInt(OwnedKey(keyPrefix_, k), 1);
    }
    // The transaction ended with the block above, so the purchase is complete before Closed and
    // onClosed run.
    Show(ConfirmationDialogue, false);
    CloseShop();
}

// The panel is hidden first, so both the subclass hook and the outside callback find the shop
// already closed.
void CatalogueShop::CloseShop() {
    Show(shopPanel, false);
    Closed();
    if (onClosed) onClosed();
}

void CatalogueShop::Awake() {
    // The back key closes the not-enough dialog, then the confirmation (forgetting its
    // entry), before the panel itself.
    world().AddBackHandler(*this, [this] {
        if (!isActiveAndEnabled()) return false;
        if (ErrorDialogue != nullptr && ErrorDialogue->activeSelf()) {
            ErrorDialogue->SetActive(false);
            return true;
        }
        if (ConfirmationDialogue != nullptr && ConfirmationDialogue->activeSelf()) {
            // Forgetting the marks here keeps a cancelled entry from being picked up by a later
            // Confirm.
            CloseButton();
            ConfirmationDialogue->SetActive(false);
            return true;
        }
        // With no dialog open the key is left unhandled, as this handler does not close the panel
        // itself.
        return false;
    });
}

void CatalogueShop::Update() {
    // Read again on every update, so the ticks follow a choice stored from anywhere, without a
    // notification.
    const int chosen = engine::Prefs::Instance().GetInt(keyPrefix_, 0);
    // A stored value that is no entry ticks the default, as it is what a match shows.
    const int ticked = IsEntry(chosen) ? chosen : 0;
    for (std::size_t i = 0; i < ticks_.size(); ++i) Show(ticks_[i], static_cast<int>(i) == ticked);
}

// --- ThemeSelection

ThemeSelection::ThemeSelection() : CatalogueShop(catalogue::kThemeKey, "shop.use_theme") {}

// Balance and Charge must use the same currency, since Confirm compares the price with one and
// takes it through the other.
int ThemeSelection::Balance() const {
    return CoinsAndGemsBank::GetCoins();
}

void ThemeSelection::Charge(int amount) {
    CoinsAndGemsBank::RemoveCoins(amount);
}

// --- TokenSelection

TokenSelection* TokenSelection::Instance = nullptr;

TokenSelection::TokenSelection() : CatalogueShop(catalogue::kTokenKey, "shop.use_token") {}

void TokenSelection::Awake() {
    // The override must call the base, which registers the back-key handler.
    CatalogueShop::Awake();
    if (Instance == nullptr) Instance = this;
}

void TokenSelection::OnDestroy() {
    // Only the registered shop clears the pointer; destroying another one leaves it alone.
    if (Instance == this) Instance = nullptr;
}

int TokenSelection::Balance() const {
    return CoinsAndGemsBank::GetGems();
}

void TokenSelection::Charge(int amount) {
    CoinsAndGemsBank::RemoveGems(amount);
}

void TokenSelection::SyncTokenType() {
    MultiplayerController& online = MultiplayerController::Instance();
    // Starting from the current properties keeps the other entries in the local copy, while only
    // "TokenType" is sent.
    customProperties = online.LocalPlayerProperties();
    customProperties["TokenType"] = StoredChoice(catalogue::kTokenKey);
    online.SetLocalPlayerProperty("TokenType", customProperties["TokenType"]);
}

void TokenSelection::Closed() {
    engine::log::Info("Token Selected: {}",
                      engine::Prefs::Instance().GetInt(catalogue::kTokenKey, 0));
}

}  // namespace game
