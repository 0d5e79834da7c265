/*
 * Holds the player's identity, restores it from the preference store and exchanges it with the
 * backend. A new player goes through LoginAsGuest and OnRegistered, a returning one through
 * OnInitComplete, which needs no request. OnRegistered then reads the statistics, and OnStatistics
 * merges the balances and releases the writes held for the game record. Each written value has its
 * own lane in lanes_, filled by QueueWrite and emptied by StartWrite, with userID and gameIdKnown_
 * deciding when a lane may go. Host address, transport and secrets file should be set before the
 * first request, since requests read them as they are built or sent.
 */
#include "game/account/UserLoginController.h"

#include <algorithm>
#include <limits>

#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/prefs/Prefs.h"
#include "game/account/AccountSecrets.h"
#include "game/account/Avatars.h"

namespace game {

bool UserLoginController::FB_LoggedIn = false;

namespace {

// Held by pointer so that ResetInstance can destroy the controller and the next Instance call can
// build another. There is no lock around it.
std::unique_ptr<UserLoginController>& Slot() {
    static std::unique_ptr<UserLoginController> instance;
    return instance;
}

engine::Prefs& Store() {
    return engine::Prefs::Instance();
}

double SteadySeconds() {
    using namespace std::chrono;
    // A steady clock, so that changing the system time neither shortens nor stretches the spacing
    // of registrations. Only differences between two readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The difference that raises `local` to `server`, within the range of a balance.
int Shortfall(int server, int local) {
    // Widened before subtracting, because the gap may not fit an int: server 2,000,000,000 and
    // local -1,000,000,000 differ by 3,000,000,000. That is capped to 2,147,483,647, and the next
    // round of the caller's loop asks for the remaining 852,516,353.
    const long long diff = static_cast<long long>(server) - local;
    return static_cast<int>(std::min<long long>(diff, std::numeric_limits<int>::max()));
}

}  // namespace

UserLoginController& UserLoginController::Instance() {
    auto& slot = Slot();
    if (!slot) slot.reset(new UserLoginController());
    return *slot;
}

void UserLoginController::ResetInstance() {
    Slot().reset();
}

UserLoginController::UserLoginController() : realTime(SteadySeconds) {
    Load();
}

void UserLoginController::Load() {
    // With no open store the defaults of the class stand. The login status is not stored at all,
    // so a known player too starts as None until OnInitComplete.
    if (!engine::Prefs::IsOpen()) return;
    const engine::Prefs& p = Store();
    const int type = p.GetInt("loginType", static_cast<int>(LoginType::Guest));
    // Any stored number other than Facebook's becomes Guest, so the enum never holds a value
    // without a name.
    loginType =
        type == static_cast<int>(LoginType::Facebook) ? LoginType::Facebook : LoginType::Guest;
    userID = p.GetInt("userID", 0);
    avatarID = p.GetInt("avatarID", 0);
    userIdentifier = p.GetString("userIdentifier", "");
    displayName = p.GetString("displayName", "");
    countryCode = p.GetString("countryCode", "XX");
    game_id = p.GetInt("game_id", 1);
    games_played_online = p.GetInt("games_played_online", 0);
    games_played_offline = p.GetInt("games_played_offline", 0);
    games_won_online = p.GetInt("games_won_online", 0);
    games_won_offline = p.GetInt("games_won_offline", 0);
    kills_online = p.GetInt("kills_online", 0);
    kills_offline = p.GetInt("kills_offline", 0);
}

void UserLoginController::SetSecretsFile(std::filesystem::path file) {
    secretsFile_ = std::move(file);
    AccountSecrets secrets = AccountSecrets::Load(secretsFile_);
    authToken_ = secrets.authToken;
    // A file without a ticket leaves the ticket already in memory, whereas the token is replaced
    // even by an empty one.
    if (!secrets.roomTicket.empty()) roomTicket = secrets.roomTicket;
}

void UserLoginController::SaveSecrets() {
    AccountSecrets{authToken_, roomTicket}.Save(secretsFile_);
}

void UserLoginController::TakeRoomTicket(const std::string& ticket) {
    // An unchanged ticket ends here, which spares a file write and a connection attempt on each
    // statistics reply that repeats it.
    if (ticket.empty() || ticket == roomTicket) return;
    roomTicket = ticket;
    SaveSecrets();
    // A login the old ticket could not get (it had expired) goes through with the new one.
    if (connectToRoomService && roomServiceReady && !roomServiceReady()) connectToRoomService();
}

// --- events

ServerDataEvent::Token UserLoginController::AddOnLoginInitiated(ServerDataEvent::Handler h) {
    return OnLoginInitiated.Add(std::move(h));
}

ServerDataEvent::Token UserLoginController::AddOnLoginSucceed(ServerDataEvent::Handler h) {
    // Added before the raise so that a late subscriber still learns of the login. The handler can
    // therefore run before the caller has its token, and the raise is for the whole event, not
    // just the new handler.
    const auto token = _OnLoginSucceed.Add(std::move(h));
    if (loginStatus == LoginStatus::LoggedIn) _OnLoginSucceed.Raise();
    return token;
}

ServerDataEvent::Token UserLoginController::AddOnLoginFailed(ServerDataEvent::Handler h) {
    return _OnLoginFailed.Add(std::move(h));
}

ServerDataEvent::Token UserLoginController::AddOnUserNameFetched(ServerDataEvent::Handler h) {
    const auto token = _OnUserNameFetched.Add(std::move(h));
    if (!displayName.empty()) _OnUserNameFetched.Raise();
    return token;
}

ServerDataEvent::Token UserLoginController::AddOnUserPicFetched(ServerDataEvent::Handler h) {
    const auto token = _OnUserPicFetched.Add(std::move(h));
    if (!displayPicture.empty()) _OnUserPicFetched.Raise();
    return token;
}

ServerDataEvent::Token UserLoginController::AddOnUserStatsReady(ServerDataEvent::Handler h) {
    const auto token = _OnUserStatsReady.Add(std::move(h));
    // Without a record, subscribing itself asks the server, and the handler hears of it from
    // OnStatistics. Before the player has a user id that read does nothing.
    if (!_statisticsDictionary) {
        ReadStatsFromServer();
    } else {
        _OnUserStatsReady.Raise();
    }
    return token;
}

// --- login

void UserLoginController::LoginAsGuest() {
    ++guestLoginRequests_;
    // A player who has a user id is registered already, whatever the store's flag says; a
    // second registration would only replace them with a new guest.
    if (userID > 0) return;
    engine::Prefs& p = Store();
    if (p.GetInt("LoggedIn", 0) == 1) {
        // A registration that never succeeded would otherwise lock the player out for good:
        // while there is no user id, try again, but not while one attempt is under way and
        // not more often than every half minute.
        if (registering_) return;
        // With an attempt at second 100, a call at 120 is turned away and one at 130 goes through.
        // A new run has no earlier attempt, so its first call is not held back.
        if (lastRegistration_ && realTime() - *lastRegistration_ < kRegistrationSpacing) return;
    }
    // Stored before the request goes out and not cleared on failure, which is why the branch above
    // has to allow further attempts.
    p.SetInt("LoggedIn", 1);
    p.Save();
    loginType = LoginType::Guest;
    OnLoginInitiated.Raise();
    userIdentifier = "USER NAME";
    RegisterUserWithBrevatto();
}

void UserLoginController::LoginWithFacebook() {
    OnLoginInitiated.Raise();
}

void UserLoginController::LogoutFacebook() {
    loginType = LoginType::Guest;
    displayPicture = AvatarSpriteName(0);
    _OnUserPicFetched.Raise();
    Synchronise();
    FB_LoggedIn = false;
    once = false;
}

void UserLoginController::LogOut() {
    loginStatus = LoginStatus::LogedOut;
    Synchronise();
}

void UserLoginController::OnInitComplete() {
    if (loginType == LoginType::Facebook) {
        OnLoginInitiated.Raise();
        return;
    }
    // Nothing is raised for a player without an id; registering is left to LoginAsGuest.
    if (userID < 1) return;
    // Status and picture are set before the events, because handlers read them from this object.
    loginStatus = LoginStatus::LoggedIn;
    displayPicture = AvatarSpriteName(avatarID);
    OnLoginInitiated.Raise();
    _OnLoginSucceed.Raise();
    _OnUserPicFetched.Raise();
    _OnUserNameFetched.Raise();
    if (connectToRoomService) connectToRoomService();
    if (game_id == 0) ReadStatsFromServer();
}

void UserLoginController::Synchronise() {
    // Being static, it saves whatever Instance() returns, so it must not be reached from the
    // constructor, where the slot is still empty. The counters are missing here because
    // RaiseCounter stores each one as it changes.
    const UserLoginController& c = Instance();
    engine::Prefs& p = Store();
    p.SetInt("loginType", static_cast<int>(c.loginType));
    p.SetString("userIdentifier", c.userIdentifier);
    p.SetString("countryCode", c.countryCode);
    p.SetString("displayName", c.displayName);
    p.SetInt("userID", c.userID);
    p.SetInt("avatarID", c.avatarID);
    p.Save();
}

// --- requests

void UserLoginController::Send(engine::HttpRequest request, engine::HttpClient::Handler onDone) {
    // The callbacks passed in hold a bare this. Once the instance is destroyed its alive_ is gone,
    // the lock fails and the callback is skipped; any request sent around this method would lose
    // that protection.
    std::weak_ptr<int> alive = alive_;
    auto guarded = [alive, onDone = std::move(onDone)](const engine::HttpResponse& r) {
        if (alive.lock()) onDone(r);
    };
    SendWebRequest(transport_, std::move(request), std::move(guarded));
}

engine::HttpRequest UserLoginController::Authorised(std::string url) const {
    engine::HttpRequest request;
    request.url = std::move(url);
    if (!authToken_.empty()) request.headers.push_back({"Authorization", "Bearer " + authToken_});
    return request;
}

bool UserLoginController::Arrived(const engine::HttpResponse& response, const char* what) {
    if (response.Ok()) return true;
    if (response.status == 401) {
        engine::log::Error("ERROR: {} ({}: the backend refused this player's secret)",
                           response.error, what);
    } else {
        engine::log::Error("ERROR: {}", response.error);
    }
    return false;
}

void UserLoginController::RegisterUserWithBrevatto() {
    // Both are set before sending, so a repeated LoginAsGuest sees the attempt at once. The
    // spacing counts from the start of an attempt, not from its reply.
    registering_ = true;
    lastRegistration_ = realTime();
    engine::HttpRequest request;
    request.url = account_api::Register(HostAddress, userIdentifier, displayName);
    Send(std::move(request),
         [this](const engine::HttpResponse& r) { OnRegistered(r, /*binding=*/false); });
}

void UserLoginController::BindWithFacebook() {
    Send(Authorised(account_api::Bind(HostAddress, displayName, userID)),
         [this](const engine::HttpResponse& r) { OnRegistered(r, /*binding=*/true); });
}

void UserLoginController::OnRegistered(const engine::HttpResponse& response, bool binding) {
    // Cleared ahead of every return below, so a failed or unreadable reply does not block the next
    // attempt.
    if (!binding) registering_ = false;
    if (!Arrived(response, "registration")) {
        _OnLoginFailed.Raise();
        return;
    }
    engine::log::Info("{}", LoggableReply(response.body));
    std::string why;
    auto reply = MapUser(response.body, &why);
    if (!reply) {
        engine::log::Warn("Registration reply not applied: {}", why);
        return;
    }
    if (reply->status != "success") return;
    // The numbers are parsed before any field changes, so a malformed one leaves the present
    // identity whole.
    auto numbers = ReadRegisteredUser(*reply);
    if (!numbers) {
        engine::log::Warn("Registration reply not applied: a number is not a decimal integer");
        return;
    }
    loginStatus = LoginStatus::LoggedIn;
    userID = numbers->userId;
    avatarID = numbers->avatarId;
    userIdentifier = reply->user_identifier;
    displayName = reply->nick_name;
    countryCode = reply->country_code;
    // A reply without a token or ticket keeps the one already held, and the secrets file is
    // rewritten only when at least one of them came.
    if (!reply->auth_token.empty()) authToken_ = reply->auth_token;
    if (!reply->room_ticket.empty()) roomTicket = reply->room_ticket;
    if (!reply->auth_token.empty() || !reply->room_ticket.empty()) SaveSecrets();
    // The game record is optional in this reply; without it, game-field writes stay held until the
    // statistics arrive.
    if (numbers->gameId) {
        game_id = *numbers->gameId;
        gameIdKnown_ = true;
    }
    if (!binding && avatarID >= 0) {
        displayPicture = AvatarSpriteName(avatarID);
        _OnUserPicFetched.Raise();
    }
    _OnUserNameFetched.Raise();
    _OnLoginSucceed.Raise();
    Synchronise();
    if (connectToRoomService) connectToRoomService();
    // The statistics name the game record that game-field writes need and bring the
    // server's balances; writes held until now go out once they are known.
    if (!binding) ReadStatsFromServer();
    // The user id is known now, so waiting name and avatar writes can go even if the game record
    // is still unknown.
    FlushGameFieldWrites();
}

void UserLoginController::ReadStatsFromServer() {
    if (userID <= 0) {
        engine::log::Debug("Statistics not read: no user id yet");
        return;
    }
    Send(Authorised(account_api::Statistics(HostAddress,
                                            engine::Platform::Instance().AppIdentifier(), userID)),
         [this](const engine::HttpResponse& r) { OnStatistics(r); });
}

void UserLoginController::OnStatistics(const engine::HttpResponse& response) {
    if (!Arrived(response, "statistics read")) return;
    engine::log::Info("{}", LoggableReply(response.body));
    std::string why;
    auto reply = MapStatistics(response.body, &why);
    if (!reply) {
        engine::log::Warn("Statistics reply not applied: {}", why);
        return;
    }
    // The record and its ticket are taken before the status is checked, so a reply that reports no
    // success can still renew the ticket.
    _statisticsDictionary = *reply;
    TakeRoomTicket(reply->room_ticket);
    if (reply->status != "success") return;
    auto server = ReadServerBalances(*reply);
    if (!server) {
        engine::log::Warn("Statistics reply not applied: a number is not a decimal integer");
        return;
    }
    // Set before the balances are handled, because UpdateCoins and UpdateGems below queue writes
    // that need the game record both to go out and to build their URL.
    game_id = server->gameId;
    gameIdKnown_ = true;
    // Balances only ever rise from the server's side: this machine may hold changes the
    // server has not seen yet, and those must not be lost.
    // A gap wider than one addition can carry (a negative balance below a huge one) takes
    // a second one.
    // A balance whose latest change never reached the server (the write was lost with the
    // connection, or the game ended first) is this machine's to tell: the server's older,
    // higher figure would hand back coins already spent, so the local one is sent instead.
    if (Store().GetInt(kCoinsUnsent, 0) == 1) {
        UpdateCoins();
    } else {
        // With 500 on the server and 300 here, 200 is added; with 700 here the loop does not run
        // and the local balance stays.
        while (CoinsAndGemsBank::GetCoins() < server->coins)
            CoinsAndGemsBank::AddCoins(Shortfall(server->coins, CoinsAndGemsBank::GetCoins()));
    }
    if (Store().GetInt(kGemsUnsent, 0) == 1) {
        UpdateGems();
    } else {
        while (CoinsAndGemsBank::GetGems() < server->gems)
            CoinsAndGemsBank::AddGems(Shortfall(server->gems, CoinsAndGemsBank::GetGems()));
    }
    _OnUserStatsReady.Raise();
    FlushGameFieldWrites();
}

// --- writes

int UserLoginController::writesPending() const {
    // A lane can count twice: one request in flight and a newer value behind it make two.
    int pending = 0;
    for (const auto& entry : lanes_)
        pending += (entry.second.inFlight ? 1 : 0) + (entry.second.waiting ? 1 : 0);
    return pending;
}

int UserLoginController::writesInFlight() const {
    int inFlight = 0;
    for (const auto& entry : lanes_) inFlight += entry.second.inFlight ? 1 : 0;
    return inFlight;
}

bool UserLoginController::WriteMayGo(bool gameField) const {
    // Name and avatar writes need only the user id; game fields need the game record as well.
    return userID > 0 && (!gameField || gameIdKnown_);
}

void UserLoginController::QueueWrite(Write write, bool gameField,
                                     std::function<std::string()> buildUrl,
                                     std::function<void()> onSuccess) {
    // Replacing the lane's functions does not disturb a request in flight, whose URL is already
    // built and whose success handler StartWrite copied. If 10 coins are in flight and the balance
    // then goes to 20 and 30, one further request follows, and it carries 30.
    WriteLane& lane = lanes_[write];
    laneIsGameField_[write] = gameField;
    lane.buildUrl = std::move(buildUrl);
    lane.onSuccess = std::move(onSuccess);
    lane.waiting = true;
    if (!lane.inFlight && WriteMayGo(gameField)) StartWrite(write);
}

void UserLoginController::StartWrite(Write write) {
    WriteLane& lane = lanes_[write];
    // The flags change before Send, so a value queued in the meantime finds the lane busy and
    // waits instead of starting a second request.
    lane.waiting = false;
    lane.inFlight = true;
    auto onSuccess = lane.onSuccess;
    Send(Authorised(lane.buildUrl()), [this, write, onSuccess](const engine::HttpResponse& r) {
        WriteLane& done = lanes_[write];
        // The lane is released before the reply is judged, so a failed write does not block it.
        // The failed request itself is not repeated; only a newer waiting value is sent, by the
        // last line of this handler.
        done.inFlight = false;
        if (Arrived(r, "write")) {
            engine::log::Info("{}", r.body);
            std::string why;
            auto reply = MapResponse(r.body, &why);
            if (!reply) {
                engine::log::Warn("Write reply not applied: {}", why);
            } else if (reply->status == "success" && onSuccess) {
                onSuccess();
            }
        }
        if (done.waiting && WriteMayGo(laneIsGameField_[write])) StartWrite(write);
    });
}

void UserLoginController::FlushGameFieldWrites() {
    // StartWrite looks up a lane that already exists, so the map does not grow during this loop.
    for (auto& [write, lane] : lanes_) {
        if (lane.waiting && !lane.inFlight && WriteMayGo(laneIsGameField_[write])) {
            StartWrite(write);
        }
    }
}

void UserLoginController::RaiseCounter(int& counter, const char* key, Write write,
                                       const char* action, const char* valueKey) {
    // The count is stored locally first and sent as a total, not as a step: if the write of 7 is
    // lost, the next one sends 8 and makes up for it. The URL reads the counter through a
    // reference when the request goes, so the argument has to be a member of this object, not a
    // local variable.
    ++counter;
    engine::Prefs& p = Store();
    p.SetInt(key, counter);
    p.Save();
    _OnUserStatsReady.Raise();
    QueueWrite(write, true, [this, &counter, action, valueKey] {
        return account_api::GameFieldWrite(HostAddress, action, userID, game_id, valueKey,
                                           std::to_string(counter));
    });
}

// In these six methods the second argument must equal the key that Load reads, or the count would
// not be found on the next run.
void UserLoginController::UpdateOnlineKills() {
    RaiseCounter(kills_online, "kills_online", Write::OnlineKills, "UpdateOnlineKills",
                 "&kills_online=");
}
void UserLoginController::UpdateOfflineKills() {
    RaiseCounter(kills_offline, "kills_offline", Write::OfflineKills, "UpdateOfflineKills",
                 "&kills_offline=");
}
void UserLoginController::UpdateOnlinePlayedGames() {
    RaiseCounter(games_played_online, "games_played_online", Write::OnlinePlayed,
                 "UpdateOnlinePlayedGames", "&games_played_online=");
}
void UserLoginController::UpdateOfflinePlayedGames() {
    RaiseCounter(games_played_offline, "games_played_offline", Write::OfflinePlayed,
                 "UpdateOfflinePlayedGames", "&games_played_offline=");
}
void UserLoginController::UpdateOnlineWonGames() {
    RaiseCounter(games_won_online, "games_won_online", Write::OnlineWon, "UpdateOnlineWonGames",
                 "&games_won_online=");
}
void UserLoginController::UpdateOfflineWonGames() {
    RaiseCounter(games_won_offline, "games_won_offline", Write::OfflineWon, "UpdateOfflineWonGames",
                 "&games_won_offline=");
}

void UserLoginController::UpdateCoins() {
    // The balance is read when the request is built, not when it is queued, so a write that waited
    // carries the current amount.
    QueueBalanceWrite(Write::Coins, kCoinsUnsent, [this] {
        return account_api::GameFieldWrite(HostAddress, "UpdateCoins", userID, game_id,
                                           "&coins=", std::to_string(CoinsAndGemsBank::GetCoins()));
    });
}

void UserLoginController::UpdateGems() {
    QueueBalanceWrite(Write::Gems, kGemsUnsent, [this] {
        return account_api::GameFieldWrite(HostAddress, "UpdateGems", userID, game_id,
                                           "&gems=", std::to_string(CoinsAndGemsBank::GetGems()));
    });
}

void UserLoginController::QueueBalanceWrite(Write write, const char* unsentKey,
                                            std::function<std::string()> buildUrl) {
    // Marked until the server has taken the newest value, across runs.
    engine::Prefs& p = Store();
    // Saved before the write is queued, so a game that ends in between still leaves the mark. The
    // next OnStatistics then sends the local balance instead of raising it to the server's.
    p.SetInt(unsentKey, 1);
    p.Save();
    QueueWrite(write, true, std::move(buildUrl), [this, write, unsentKey] {
        // If 50 is in flight and 40 waits, the reply to 50 leaves the mark in place, and the reply
        // to 40 clears it.
        if (lanes_[write].waiting) return;  // a newer value is on its way
        engine::Prefs& store = Store();
        store.SetInt(unsentKey, 0);
        store.Save();
    });
}

void UserLoginController::UpdateUserDisplayName(const std::string& name) {
    if (!IsAcceptableDisplayName(name)) {
        engine::log::Warn("Display name not sent: it must be 1 to 32 printable characters");
        return;
    }
    // The local name changes only after the server accepts it, so a refused or lost write leaves
    // the old one showing. Both functions copy the name, since they run after the caller's string
    // may be gone.
    QueueWrite(
        Write::DisplayName, false,
        [this, name] { return account_api::DisplayNameWrite(HostAddress, userID, name); },
        [this, name] {
            displayName = name;
            engine::Prefs& p = Store();
            p.SetString("displayName", name);
            p.Save();
        });
}

void UserLoginController::UpdateUserAvatar(int avatar_id) {
    QueueWrite(
        Write::Avatar, false,
        [this, avatar_id] { return account_api::AvatarWrite(HostAddress, userID, avatar_id); },
        [this, avatar_id] {
            // avatarID keeps the number as given, while the picture falls back to avatar 0 for a
            // number outside 0 to 15.
            avatarID = avatar_id;
            displayPicture = AvatarSpriteName(avatar_id);
            _OnUserPicFetched.Raise();
            engine::Prefs& p = Store();
            p.SetInt("avatarID", avatarID);
            p.Save();
        });
}

}  // namespace game
