#pragma once

// The game's data that is not layout: web addresses, the room service, links and the
// stake list. Read from quorlan.toml at start; every value has a default here, so a
// missing or partial file still gives a playable game.

#include <string>
#include <vector>

namespace engine {
class Config;
}

namespace game {

struct GameSettings {
    // Backend base address; every user request is this followed by a script name.
    std::string hostAddress = "https://127.0.0.1:8443/games_db/";
    // The same host's root followed by the version script and its query key.
    std::string versionAddress = "https://127.0.0.1:8443/get_version.php?package=";
    // Seconds a backend request may take before it counts as failed.
    int requestTimeoutSeconds = 15;
    // Certificate authority for our own local services; empty: the system's.
    std::string caBundle;
    // Room service.
    std::string roomServiceAddress = "wss://127.0.0.1:9443/";
    std::string roomServiceRegion = "asia";
    // Outside pages.
    std::string privacyPolicyUrl = "https://quorlan.example/privacy";
    std::string moreGamesUrl = "https://play.google.com/store/apps/developer?id=Quorlan";
    std::string storeDetailsUrl = "https://play.google.com/store/apps/details?id=";
    // Entry fees of online matches, in the order room codes index them.
    std::vector<int> bidAmounts = {2000, 5000, 10000, 50000, 250000, 1000000, 5000000, 10000000};
    // Seconds a random online search waits before the match goes on against made-up
    // opponents.
    int randomSearchTimeout = 20;
    // Advertising: the house-ad service, its test mode, and the game's ad units
    // ("publisher/number"); the splash interstitial uses the interstitial's unit unless set.
    std::string adsAddress = "https://127.0.0.1:8443/ads/v1/";
    bool adsTestMode = false;
    std::string interstitialId = "quorlan/1003";
    std::string splashInterstitialId;
    std::string rewardedID = "quorlan/1004";
    std::string smallBannerId = "quorlan/1001";
    std::string largeBannerId = "quorlan/1002";

    // Rewards: coins of the hourly gift and of the two advertisement buttons, and the
    // daily wheel's twelve sector prizes, sector 0 first (mostly small, one large).
    int hourlyCoins = 25;
    int rewardedAdCoins = 500;
    int interstitialAdCoins = 100;
    std::vector<int> wheelPrizes = {50, 100, 25, 150, 50, 75, 1000, 25, 100, 50, 200, 75};
    // Shop prices by catalogue entry, entry 0 (the free default) first: board themes in
    // coins, pawn sets in gems, rising by entry.
    std::vector<int> themePrices = {0, 500, 1000, 2000, 3500, 5000, 8000};
    std::vector<int> tokenPrices = {0, 5, 10, 15, 25, 40, 60};
    // Where the rate-us dialog's feedback mail goes.
    std::string feedbackAddress = "feedback@quorlan.example";

    // Reads the settings present in `config` over the defaults.
    static GameSettings From(const engine::Config& config);
    // The settings of the running game.
    static GameSettings& Instance();
};

}  // namespace game
