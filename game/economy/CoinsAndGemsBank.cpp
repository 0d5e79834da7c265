/*
 * Changes balances in the store and spreads the news. Each public change writes the new value and
 * then calls CoinsChanged or GemsChanged, which saves, notifies and sends, or only sets a pending
 * flag while a transaction is open. The end of the outermost transaction replays the pending flags
 * through those same two methods. The store, the sender, the transaction count and the flags are
 * shared by the whole process and have no locking, so calls must not overlap between threads.
 */
#include "game/economy/CoinsAndGemsBank.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"

namespace game {

CoinsUpdated CoinsAndGemsBank::onCoinsUpdated;
GemsUpdated CoinsAndGemsBank::onGemsUpdated;

namespace {
// Neither pointer is owned here: whoever sets one must keep the object alive until it is replaced
// or cleared.
engine::Prefs* gStore = nullptr;
BalanceSender* gSender = nullptr;
int gTransactions = 0;
bool gCoinsPending = false;
bool gGemsPending = false;
}  // namespace

CoinsAndGemsBank::Transaction::Transaction() {
    ++gTransactions;
}

CoinsAndGemsBank::Transaction::~Transaction() {
    // Transactions nest by counting, and only the outermost one goes on. The count is already zero
    // at this point, so the calls below save and notify instead of setting the flags again.
    if (--gTransactions > 0) return;
    // The flags are cleared before any listener runs, so a transaction opened by a listener starts
    // with nothing pending.
    const bool coins = std::exchange(gCoinsPending, false);
    const bool gems = std::exchange(gGemsPending, false);
    if (coins) CoinsChanged();
    if (gems) GemsChanged();
    // Without a balance change the save is still needed, for keys the caller wrote or a start
    // value that ReadOrCreate left unsaved.
    if (!coins && !gems) Store().Save();
}

void CoinsAndGemsBank::SetStore(engine::Prefs* store) {
    gStore = store;
}
void CoinsAndGemsBank::SetSender(BalanceSender* sender) {
    gSender = sender;
}

engine::Prefs& CoinsAndGemsBank::Store() {
    return gStore != nullptr ? *gStore : engine::Prefs::Instance();
}

int CoinsAndGemsBank::ReadOrCreate(const char* key, int startValue) {
    engine::Prefs& store = Store();
    if (!store.HasKey(key)) {
        store.SetInt(key, startValue);
        if (gTransactions == 0) store.Save();  // else the transaction's end saves
    }
    return store.GetInt(key, startValue);
}

int CoinsAndGemsBank::GetCoins() {
    return ReadOrCreate(kCoinsKey, kStartCoins);
}
int CoinsAndGemsBank::GetGems() {
    return ReadOrCreate(kGemsKey, kStartGems);
}

void CoinsAndGemsBank::CoinsChanged() {
    if (gTransactions > 0) {
        gCoinsPending = true;
        return;
    }
    Store().Save();
    if (!onCoinsUpdated.empty()) onCoinsUpdated.Raise();
    if (gSender != nullptr) {
        gSender->UpdateCoins();
    } else {
        engine::log::Debug("coin balance {} not sent: no identity yet", GetCoins());
    }
}

void CoinsAndGemsBank::GemsChanged() {
    if (gTransactions > 0) {
        gGemsPending = true;
        return;
    }
    Store().Save();
    if (!onGemsUpdated.empty()) onGemsUpdated.Raise();
    if (gSender != nullptr) {
        gSender->UpdateGems();
    } else {
        engine::log::Debug("gem balance {} not sent: no identity yet", GetGems());
    }
}

namespace {
// A sum beyond the 32-bit range stops at its end rather than overflowing into a balance of
// the opposite sign.
int SaturatingAdd(int a, long long b) {
    // Added in 64 bits: 2147483647 plus 1 gives 2147483648, which is then clamped back to
    // 2147483647.
    const long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(std::clamp<long long>(sum, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}
}  // namespace

void CoinsAndGemsBank::AddCoins(int coins) {
    Store().SetInt(kCoinsKey, SaturatingAdd(GetCoins(), coins));
    CoinsChanged();
}

void CoinsAndGemsBank::RemoveCoins(int coins) {
    // Widened before the sign changes, because the lowest int has no positive counterpart in 32
    // bits.
    Store().SetInt(kCoinsKey, SaturatingAdd(GetCoins(), -static_cast<long long>(coins)));
    CoinsChanged();
}

void CoinsAndGemsBank::AddCoinsReward(int coins) {
    Store().SetInt(kCoinsKey, coins);
    CoinsChanged();
}

void CoinsAndGemsBank::AddGems(int gems) {
    Store().SetInt(kGemsKey, SaturatingAdd(GetGems(), gems));
    GemsChanged();
}

void CoinsAndGemsBank::RemoveGems(int gems) {
    Store().SetInt(kGemsKey, SaturatingAdd(GetGems(), -static_cast<long long>(gems)));
    GemsChanged();
}

void CoinsAndGemsBank::AddHeartsReward(int gems) {
    Store().SetInt(kGemsKey, gems);
    GemsChanged();
}

BalanceLabelBinding::BalanceLabelBinding(Balance balance, SetText setText)
    : balance_(balance), setText_(std::move(setText)) {
    Refresh();
    Notification& n = balance_ == Balance::Coins ? CoinsAndGemsBank::onCoinsUpdated
                                                 : CoinsAndGemsBank::onGemsUpdated;
    // The callback holds this object's address, which is why the destructor must remove it and the
    // class cannot be copied.
    token_ = n.Add([this] { Refresh(); });
}

BalanceLabelBinding::~BalanceLabelBinding() {
    // The token belongs to the notification that issued it, so the choice must match the
    // constructor's.
    Notification& n = balance_ == Balance::Coins ? CoinsAndGemsBank::onCoinsUpdated
                                                 : CoinsAndGemsBank::onGemsUpdated;
    n.Remove(token_);
}

void BalanceLabelBinding::Refresh() {
    const int value =
        balance_ == Balance::Coins ? CoinsAndGemsBank::GetCoins() : CoinsAndGemsBank::GetGems();
    setText_(CoinsAndGemsBank::Format(value));
}

}  // namespace game
