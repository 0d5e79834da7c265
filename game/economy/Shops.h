#pragma once

// The two shops of the home screen: board themes bought with coins (ThemeSelection) and pawn
// sets bought with gems (TokenSelection). Each catalogue has a free default entry 0 and six
// entries for sale. Choosing an entry opens the confirmation dialog with its preview and its
// price (or "Use Theme"/"Use Token" when it is owned); confirming uses, or buys and uses, the
// lowest entry waiting for confirmation. Ownership ("Theme01Bought" … "Token06Bought") and
// the choice ("Theme", "Token") live in the preference store; a purchase writes the charge,
// the owned key and the choice in one save, so it is all or nothing.

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/economy/Catalogue.h"

namespace engine::ui {
class Text;
}

namespace game {

// What both shops share: the pending entries, the dialogs, the ticks and the purchase steps.
class CatalogueShop : public engine::Component {
 public:
    static constexpr int kEntries = catalogue::kEntries;

    engine::ui::Text* PriceTag = nullptr;
    engine::GameObject* ErrorDialogue = nullptr;
    engine::GameObject* ConfirmationDialogue = nullptr;
    // The shop panel, hidden once a choice is confirmed.
    engine::GameObject* shopPanel = nullptr;
    bool ConfirmDefault = false;
    // Runs when a confirmed choice has closed the shop panel.
    std::function<void()> onClosed;

    // Offers entry `index` in the confirmation dialog; anything but 1 to 6 offers the default.
    void Select(int index);
    // The dialog's confirm button.
    void Confirm();
    // Forgets every entry waiting for confirmation.
    void CloseButton();

    bool Pending(int index) const;
    bool Owned(int index) const;
    // The stored choice, or 0 for a value that is not an entry.
    int Chosen() const;

 protected:
    // `useKey` names the text offered for an owned entry.
    CatalogueShop(std::string keyPrefix, std::string useKey);

    std::vector<engine::GameObject*> popUps_;
    std::vector<int> prices_;
    std::vector<engine::GameObject*> ticks_;

    virtual int Balance() const = 0;
    virtual void Charge(int amount) = 0;
    // Runs at once after every change of the choice.
    virtual void ChoiceChanged() {}
    // Runs after the shop closed on a confirmed choice.
    virtual void Closed() {}

    void Awake() override;
    void Update() override;

 private:
    void StoreChoice(int index);
    void CloseShop();

    std::string keyPrefix_;
    std::string useKey_;
    std::array<bool, kEntries> pending_{};
};

class ThemeSelection : public CatalogueShop {
 public:
    ThemeSelection();

    std::vector<engine::GameObject*>& ThemePopUps = popUps_;
    std::vector<int>& ThemePrices = prices_;
    std::vector<engine::GameObject*>& ThemeTicks = ticks_;

    void SelectTheme(int index) { Select(index); }
    void DefaultTheme() { Select(0); }
    void Theme01() { Select(1); }
    void Theme02() { Select(2); }
    void Theme03() { Select(3); }
    void Theme04() { Select(4); }
    void Theme05() { Select(5); }
    void Theme06() { Select(6); }
    void ThemePurchased() { Confirm(); }

 protected:
    int Balance() const override;
    void Charge(int amount) override;
};

class TokenSelection : public CatalogueShop {
 public:
    TokenSelection();

    // The first pawn shop created.
    static TokenSelection* Instance;

    std::vector<engine::GameObject*>& TokenPopUps = popUps_;
    std::vector<int>& TokenPrices = prices_;
    std::vector<engine::GameObject*>& TokenTicks = ticks_;
    // The own player's properties as last published.
    std::map<std::string, int> customProperties;

    void SelectToken(int index) { Select(index); }
    void DefaultToken() { Select(0); }
    void CartoonToken() { Select(1); }
    void MoonTokens() { Select(2); }
    void DessertTokens() { Select(3); }
    void FootballTokens() { Select(4); }
    void CrownTokens() { Select(5); }
    void EggTokens() { Select(6); }
    void TokenPurchased() { Confirm(); }
    // Publishes the stored pawn set as the own player's "TokenType" in the room service.
    void SyncTokenType();

 protected:
    void Awake() override;
    void OnDestroy() override;
    int Balance() const override;
    void Charge(int amount) override;
    void ChoiceChanged() override { SyncTokenType(); }
    void Closed() override;
};

}  // namespace game
