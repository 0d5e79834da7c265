#pragma once

// The opponent's profile pop-up of the match screen: name, picture, country and the
// statistics read from the backend. Every opening starts with dashes; the numbers replace
// them only when a whole, valid reply arrives.

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/account/AccountApi.h"

namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

namespace game {

// The eight texts of the pop-up's value labels.
struct ProfileStatsTexts {
    std::string gems, coins;
    std::string onlineWins, onlineWinRate, onlineKills;
    std::string offlineWins, offlineWinRate, offlineKills;
};

// Win rate in whole percent: 0 when nothing was played; wins never count above played.
int WinRate(int won, int played);
// The label texts for a reply body; nothing (with the reason in `error`) when the body is
// not a statistics object, its status is neither "success" nor "no data", or any of the
// eight numbers is missing or not a decimal integer.
std::optional<ProfileStatsTexts> StatsFromReply(std::string_view body, std::string* error);

// A room player as the pop-up shows it.
struct ProfilePlayer {
    std::string nickName;
    int avatarID = 0;
    std::string countryCode;
    std::string userID;
};

class OpponentProfile : public engine::Component {
 public:
    std::string HostAddress;  // the backend base address; the settings' when empty
    engine::ui::Text* nickNameField = nullptr;
    engine::ui::Image* userImage = nullptr;
    engine::ui::Image* countryFlag = nullptr;
    engine::ui::Text* countryLabel = nullptr;
    engine::ui::Text* gemsLabel = nullptr;
    engine::ui::Text* coinsLabel = nullptr;
    engine::ui::Text* onlineWinsLabel = nullptr;
    engine::ui::Text* onlineWinRateLabel = nullptr;
    engine::ui::Text* onlineKillsLabel = nullptr;
    engine::ui::Text* offlineWinsLabel = nullptr;
    engine::ui::Text* offlineWinRateLabel = nullptr;
    engine::ui::Text* offlineKillsLabel = nullptr;
    // The object shown as the pop-up; its own object when null.
    engine::GameObject* popup = nullptr;

    void ShowProfile(const ProfilePlayer& otherPlayer);
    void ShowFakeProfile(const std::string& playerName);
    void ReadStatsFromServer(const std::string& userID);
    void Hide();

    // The request address of a statistics read.
    std::string StatsAddress(const std::string& userID) const;

 protected:
    void Awake() override;
    void OnDestroy() override;

 private:
    void Fill(const ProfileStatsTexts& t);
    void Show();
    std::uint64_t request_ = 0;
};

}  // namespace game
