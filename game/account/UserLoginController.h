#pragma once

// The player's identity for the whole run: who the player is on the backend, how they logged
// in, their statistics counters, and every account request to the backend. One instance,
// created on first use from the preference store.
//
// Requests go out through a transport (the process-wide web client unless one is set) and
// their replies are handled on the main thread. Writes of one value (a balance, a counter,
// the name, the avatar) go out one at a time; a write that waits behind another is replaced
// by the newest value, so the backend always ends with the latest one. Writes of game fields
// wait until this run's statistics read has named the player's game record (`game_id`).
//
// The backend's secrets (the per-user secret of writes and the room service's ticket) are
// kept in a file of their own (AccountSecrets.h), never in the preference store or the log.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/http/HttpClient.h"
#include "game/account/AccountApi.h"
#include "game/account/WebTransport.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/economy/Notification.h"
#include "game/shell/Localization.h"

namespace game {

enum class LoginType { Facebook = 1, Guest = 2 };
enum class LoginStatus { None = 0, Failed = 1, LogedOut = 2, LoggedIn = 3 };

using ServerDataEvent = Notification;

class UserLoginController : public BalanceSender {
 public:
    using Transport = WebTransport;

    static UserLoginController& Instance();
    // Drops the instance; the next Instance() loads a fresh one from the store, as a new
    // run would. Replies still in flight for the old one are ignored (tests).
    static void ResetInstance();

    // --- set up once by the app
    std::string HostAddress;
    // The file of the backend's secrets; empty keeps them in memory only.
    void SetSecretsFile(std::filesystem::path file);
    void SetTransport(Transport transport) { transport_ = std::move(transport); }
    // Connects to the room service once a login succeeded (the online controller).
    std::function<void()> connectToRoomService;
    // Whether the room service's connection is ready (the online controller).
    std::function<bool()> roomServiceReady;
    // Seconds of real time, for the spacing of registration attempts.
    std::function<double()> realTime;

    // --- identity
    LoginType loginType = LoginType::Guest;
    LoginStatus loginStatus = LoginStatus::None;
    int userID = 0;
    int avatarID = 0;
    std::string userIdentifier;
    // The picture shown for the player: a built-in avatar's sprite; empty when none is set.
    std::string displayPicture;
    std::string displayName;
    std::string countryCode = "XX";
    int game_id = 1;
    int games_played_online = 0;
    int games_played_offline = 0;
    int games_won_online = 0;
    int games_won_offline = 0;
    int kills_online = 0;
    int kills_offline = 0;
    // The backend's signed ticket for the room service's login. Opaque to the game: it is
    // refreshed whenever a backend reply carries a new one, kept out of logs and screens,
    // and handed to the online controller's connection.
    std::string roomTicket;
    static bool FB_LoggedIn;
    bool once = false;

    // The last statistics record received in this run (mapped, successful or not).
    const std::optional<ServerStatisticsDictionary>& statisticsDictionary() const {
        return _statisticsDictionary;
    }
    // Whether this run's statistics read has named the game record, so game-field writes
    // may go out.
    bool gameIdKnown() const { return gameIdKnown_; }
    bool hasAuthToken() const { return !authToken_.empty(); }
    // Whether a guest registration is under way.
    bool registering() const { return registering_; }
    // Writes in flight or waiting to go.
    int writesPending() const;
    // Writes sent and not answered yet (a waiting one goes as soon as its lane is free,
    // unless it waits for the game record).
    int writesInFlight() const;

    // --- events, with their add rules
    ServerDataEvent::Token AddOnLoginInitiated(ServerDataEvent::Handler h);
    ServerDataEvent::Token AddOnLoginSucceed(ServerDataEvent::Handler h);
    ServerDataEvent::Token AddOnLoginFailed(ServerDataEvent::Handler h);
    ServerDataEvent::Token AddOnUserNameFetched(ServerDataEvent::Handler h);
    ServerDataEvent::Token AddOnUserPicFetched(ServerDataEvent::Handler h);
    ServerDataEvent::Token AddOnUserStatsReady(ServerDataEvent::Handler h);
    void RemoveOnLoginInitiated(ServerDataEvent::Token t) { OnLoginInitiated.Remove(t); }
    void RemoveOnLoginSucceed(ServerDataEvent::Token t) { _OnLoginSucceed.Remove(t); }
    void RemoveOnLoginFailed(ServerDataEvent::Token t) { _OnLoginFailed.Remove(t); }
    void RemoveOnUserNameFetched(ServerDataEvent::Token t) { _OnUserNameFetched.Remove(t); }
    void RemoveOnUserPicFetched(ServerDataEvent::Token t) { _OnUserPicFetched.Remove(t); }
    void RemoveOnUserStatsReady(ServerDataEvent::Token t) { _OnUserStatsReady.Remove(t); }

    // --- operations
    void LoginAsGuest();
    void LoginWithFacebook();
    void LogoutFacebook();
    void LogOut();
    void OnInitComplete();
    static void Synchronise();
    bool isAuthenticated() const { return userID > 0; }
    void GetFBProfilePicture() {}

    void UpdateOnlineKills();
    void UpdateOfflineKills();
    void UpdateOnlinePlayedGames();
    void UpdateOfflinePlayedGames();
    void UpdateOnlineWonGames();
    void UpdateOfflineWonGames();

    void RegisterUserWithBrevatto();
    void BindWithFacebook();
    void ReadStatsFromServer();
    void UpdateCoins() override;
    void UpdateGems() override;
    void UpdateUserDisplayName(const std::string& name);
    void UpdateUserAvatar(int avatar_id);

    // The name shown for the local player: the display name, or "You" (in the player's
    // language) before one exists.
    std::string ShownName() const { return displayName.empty() ? Tr("names.you") : displayName; }
    // LoginAsGuest calls so far, whether or not they registered.
    int guestLoginRequests() const { return guestLoginRequests_; }

    // Seconds between two registration attempts while the player has no user id.
    static constexpr double kRegistrationSpacing = 30.0;

 private:
    UserLoginController();

    // One value written to the backend: at most one request in flight, and at most one
    // waiting, which always carries the newest value.
    struct WriteLane {
        bool inFlight = false;
        bool waiting = false;
        std::function<std::string()> buildUrl;  // of the waiting write, built when it goes
        std::function<void()> onSuccess;
    };
    enum class Write {
        OnlineKills,
        OfflineKills,
        OnlinePlayed,
        OfflinePlayed,
        OnlineWon,
        OfflineWon,
        Coins,
        Gems,
        DisplayName,
        Avatar
    };

    void Send(engine::HttpRequest request, engine::HttpClient::Handler onDone);
    engine::HttpRequest Authorised(std::string url) const;
    void Load();
    void SaveSecrets();
    void TakeRoomTicket(const std::string& ticket);
    void RaiseCounter(int& counter, const char* key, Write write, const char* action,
                      const char* valueKey);
    void QueueWrite(Write write, bool gameField, std::function<std::string()> buildUrl,
                    std::function<void()> onSuccess = {});
    void QueueBalanceWrite(Write write, const char* unsentKey,
                           std::function<std::string()> buildUrl);
    // Stored while a balance's newest value has not reached the server.
    static constexpr const char* kCoinsUnsent = "coins_unsent";
    static constexpr const char* kGemsUnsent = "gems_unsent";
    void StartWrite(Write write);
    void FlushGameFieldWrites();
    bool WriteMayGo(bool gameField) const;
    void OnRegistered(const engine::HttpResponse& response, bool binding);
    void OnStatistics(const engine::HttpResponse& response);

    // Whether a reply may be applied: logs a failure ("ERROR: ...") and returns false.
    static bool Arrived(const engine::HttpResponse& response, const char* what);

    std::optional<ServerStatisticsDictionary> _statisticsDictionary;
    ServerDataEvent _OnUserNameFetched, _OnUserStatsReady, _OnLoginFailed, OnLoginInitiated,
        _OnLoginSucceed, _OnUserPicFetched;

    Transport transport_;
    std::filesystem::path secretsFile_;
    std::string authToken_;
    std::map<Write, WriteLane> lanes_;
    std::map<Write, bool> laneIsGameField_;
    bool registering_ = false;
    bool gameIdKnown_ = false;
    std::optional<double> lastRegistration_;
    int guestLoginRequests_ = 0;
    // Replies hold this weakly, so those of a dropped instance are ignored.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace game
