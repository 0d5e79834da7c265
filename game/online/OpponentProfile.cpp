/*
 * Shows another player's profile and fills its statistics from a web request. ShowProfile and
 * ShowFakeProfile set the identity, then both go through ReadStatsFromServer, which puts dashes in
 * the labels, cancels an earlier read and starts a new one. StatsFromReply turns the reply into
 * all eight texts or none, so the labels never mix old and new numbers. request_ holds the id of
 * the read under way, with 0 for none; OnDestroy uses it to cancel, and also clears the two
 * MatchServices hooks that Awake installs.
 */
#include "game/online/OpponentProfile.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/World.h"
#include "engine/http/HttpClient.h"
#include "engine/http/JsonRecord.h"
#include "engine/http/UrlText.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/account/Countries.h"
#include "game/match/MatchServices.h"
#include "game/online/OpponentPhoto.h"
#include "game/shell/GameSettings.h"

namespace game {

// The result is cut, not rounded: 2 won of 3 played is 66.67 and gives 66. 5 won of 3 counts as 3
// and gives 100.
int WinRate(int won, int played) {
    if (played <= 0) return 0;
    const int wins = std::min(won, played);
    // The product is made in 64 bits because wins above 21474836 times 100 would overflow a 32-bit
    // int.
    const float rate =
        static_cast<float>(static_cast<std::int64_t>(wins) * 100) / static_cast<float>(played);
    return static_cast<int>(rate);
}

std::optional<ProfileStatsTexts> StatsFromReply(std::string_view body, std::string* error) {
    std::string mapError;
    auto mapped = MapStatistics(body, &mapError);
    auto fail = [error](std::string why) -> std::optional<ProfileStatsTexts> {
        if (error != nullptr) *error = std::move(why);
        return std::nullopt;
    };
    if (!mapped) return fail(mapError);
    const ServerStatisticsDictionary& d = *mapped;
    // A "no data" reply passes this check, but its eight numbers must still parse.
    if (d.status != "success" && d.status != "no data") return fail("status \"" + d.status + "\"");
    // Every number is parsed before any label is filled.
    const std::pair<const char*, const std::string*> fields[] = {
        {"gems", &d.gems},
        {"coins", &d.coins},
        {"games_played_online", &d.games_played_online},
        {"games_won_online", &d.games_won_online},
        {"kills_online", &d.kills_online},
        {"games_played_offline", &d.games_played_offline},
        {"games_won_offline", &d.games_won_offline},
        {"kills_offline", &d.kills_offline}};
    // n follows the order of fields, and the indices below rely on it: 2 and 3 are online played
    // and won, 5 and 6 the offline pair. Reordering the table means changing them too.
    int n[8];
    for (int i = 0; i < 8; ++i) {
        auto v = engine::ParseDecimalInt(*fields[i].second);
        if (!v) return fail(std::string("\"") + fields[i].first + "\" is not a whole number");
        n[i] = *v;
    }
    ProfileStatsTexts t;
    t.gems = std::to_string(n[0]);
    t.coins = std::to_string(n[1]);
    // Capped like the rate, so the two labels agree: 7 won of 5 played shows "5" and "100%".
    t.onlineWins = std::to_string(std::min(n[3], n[2]));
    t.onlineWinRate = std::to_string(WinRate(n[3], n[2])) + "%";
    t.onlineKills = std::to_string(n[4]);
    t.offlineWins = std::to_string(std::min(n[6], n[5]));
    t.offlineWinRate = std::to_string(WinRate(n[6], n[5])) + "%";
    t.offlineKills = std::to_string(n[7]);
    return t;
}

void OpponentProfile::Awake() {
    MatchServices& s = MatchServices::Instance();
    s.ShowFakeProfile = [this](const std::string& name) { ShowFakeProfile(name); };
    // Room players come with the room service; until then a seat has no room player.
    s.ShowOpponentProfile = [](const std::string& userId) {
        engine::log::Info("OpponentProfile: no room player {} to show", userId);
    };
}

// The hooks live in a shared object and ShowFakeProfile captures this, so they are cleared before
// the component goes.
void OpponentProfile::OnDestroy() {
    MatchServices& s = MatchServices::Instance();
    s.ShowFakeProfile = nullptr;
    s.ShowOpponentProfile = nullptr;
    // The web client may already be closed at shutdown, so it is asked before Instance() is used.
    if (request_ != 0 && engine::HttpClient::IsOpen())
        engine::HttpClient::Instance().Cancel(request_);
}

void OpponentProfile::Show() {
    (popup != nullptr ? *popup : gameObject()).SetActive(true);
}

void OpponentProfile::Hide() {
    (popup != nullptr ? *popup : gameObject()).SetActive(false);
}

void OpponentProfile::ShowProfile(const ProfilePlayer& otherPlayer) {
    if (nickNameField != nullptr) nickNameField->text = otherPlayer.nickName;
    if (userImage != nullptr) userImage->sprite = AvatarSprite(otherPlayer.avatarID);
    if (countryFlag != nullptr) countryFlag->sprite = FlagSpriteName(otherPlayer.countryCode);
    if (countryLabel != nullptr) countryLabel->text = CountryName(otherPlayer.countryCode);
    ReadStatsFromServer(otherPlayer.userID);
    Show();
}

void OpponentProfile::ShowFakeProfile(const std::string& playerName) {
    Show();
    if (nickNameField != nullptr) nickNameField->text = playerName;
    // A made-up opponent has no account, so the numbers are read for an id drawn from 300 to 1480,
    // both included. The draw is repeated on each opening, so the same name can show other numbers
    // next time.
    ReadStatsFromServer(std::to_string(world().random().RangeInclusive(300, 1480)));
}

std::string OpponentProfile::StatsAddress(const std::string& userID) const {
    const std::string base =
        HostAddress.empty() ? GameSettings::Instance().hostAddress : HostAddress;
    // The script name is appended directly, so the base must end with a slash. Both values are
    // encoded so that characters such as & or = cannot split the query.
    return base + "GetUserData.php?" + "package_name=" +
           engine::PercentEncodeQueryValue(engine::Platform::Instance().AppIdentifier()) +
           "&user_id=" + engine::PercentEncodeQueryValue(userID);
}

void OpponentProfile::Fill(const ProfileStatsTexts& t) {
    auto set = [](engine::ui::Text* label, const std::string& text) {
        if (label != nullptr) label->text = text;
    };
    set(gemsLabel, t.gems);
    set(coinsLabel, t.coins);
    set(onlineWinsLabel, t.onlineWins);
    set(onlineWinRateLabel, t.onlineWinRate);
    set(onlineKillsLabel, t.onlineKills);
    set(offlineWinsLabel, t.offlineWins);
    set(offlineWinRateLabel, t.offlineWinRate);
    set(offlineKillsLabel, t.offlineKills);
}

void OpponentProfile::ReadStatsFromServer(const std::string& userID) {
    // Done before anything can fail, so a missing client, an HTTP error or a refused reply leaves
    // dashes rather than the previous player's numbers.
    Fill({"-", "-", "-", "-", "-", "-", "-", "-"});
    if (!engine::HttpClient::IsOpen()) {
        engine::log::Error("ERROR: no web client to read the statistics of user {}", userID);
        return;
    }
    engine::HttpClient& http = engine::HttpClient::Instance();
    // Without this a late reply for the player opened before could fill the labels of the current
    // one.
    if (request_ != 0) http.Cancel(request_);
    request_ = http.Get(StatsAddress(userID), [this, token = std::weak_ptr<void>(LifeToken())](
                                                  const engine::HttpResponse& reply) {
        if (token.expired()) return;
        // Cleared before the reply is judged, so neither a later read nor OnDestroy cancels a
        // request that has ended.
        request_ = 0;
        if (!reply.Ok()) {
            // A reply without an error text is logged by its status, such as "HTTP 500".
            engine::log::Error("ERROR: {}", reply.error.empty()
                                                ? "HTTP " + std::to_string(reply.status)
                                                : reply.error);
            return;
        }
        engine::log::Info("OpponentProfile: {}", reply.body);
        std::string why;
        if (auto texts = StatsFromReply(reply.body, &why)) {
            Fill(*texts);
        } else {
            engine::log::Warn("OpponentProfile: statistics reply refused: {}", why);
        }
    });
}

}  // namespace game
