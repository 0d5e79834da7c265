#pragma once

// The player's coin and gem balances, kept in the preference store under "coins" and
// "gems". A balance that was never written starts at 1000 coins and 10 gems; the first read
// writes that value and saves, so every later reader of the key sees it. The bank sets no
// bounds: a charge larger than the balance makes it negative, and callers check first.
//
// Every change saves the store, then raises the matching notification, then asks the
// balance sender (the identity manager, once it is there) to send the new balance to the
// backend.

#include <string>

#include "game/economy/Notification.h"

namespace engine {
class Prefs;
}

namespace game {

using CoinsUpdated = Notification;
using GemsUpdated = Notification;

// Sends a balance to the backend; it reads the balance itself when it builds the request.
class BalanceSender {
 public:
    virtual ~BalanceSender() = default;
    virtual void UpdateCoins() = 0;
    virtual void UpdateGems() = 0;
};

class CoinsAndGemsBank {
 public:
    static constexpr const char* kCoinsKey = "coins";
    static constexpr const char* kGemsKey = "gems";
    static constexpr int kStartCoins = 1000;
    static constexpr int kStartGems = 10;

    static int GetCoins();
    static int GetGems();
    static void AddCoins(int coins);
    static void RemoveCoins(int coins);
    // The argument becomes the new balance; it is not added to the old one.
    static void AddCoinsReward(int coins);
    static void AddGems(int gems);
    static void RemoveGems(int gems);
    // The argument becomes the new gem balance.
    static void AddHeartsReward(int gems);

    static CoinsUpdated onCoinsUpdated;
    static GemsUpdated onGemsUpdated;

    // The store the bank works on; engine::Prefs::Instance() unless one was set (tests).
    static void SetStore(engine::Prefs* store);
    // Who sends balances to the backend; without one the step is only logged.
    static void SetSender(BalanceSender* sender);

    // While a Transaction lives, balance changes stay in memory with whatever else the
    // caller writes to the store; when it ends, the store is saved once and the usual
    // notifications and backend updates follow. A purchase writes the charge and what it
    // bought in one save, so a crash between the two can never keep one without the other.
    class Transaction {
     public:
        Transaction();
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
    };

    // The plain decimal form used by the balance labels ("-100", "1250").
    static std::string Format(int balance) { return std::to_string(balance); }

 private:
    static engine::Prefs& Store();
    static int ReadOrCreate(const char* key, int startValue);
    static void CoinsChanged();
    static void GemsChanged();
};

// The refresh of one balance label: shows the balance now and on every change, until it
// is destroyed. CoinsDisplay and GemsDisplay own one each.
class BalanceLabelBinding {
 public:
    enum class Balance { Coins, Gems };
    using SetText = std::function<void(const std::string&)>;

    BalanceLabelBinding(Balance balance, SetText setText);
    ~BalanceLabelBinding();
    BalanceLabelBinding(const BalanceLabelBinding&) = delete;
    BalanceLabelBinding& operator=(const BalanceLabelBinding&) = delete;

    void Refresh();

 private:
    Balance balance_;
    SetText setText_;
    Notification::Token token_ = 0;
};

}  // namespace game
