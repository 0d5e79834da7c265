#pragma once

// The account requests to the backend as text: every request address with its query keys in
// their fixed order, and the reply records mapped from JSON. Pure: no network, no store; the
// identity manager sends what these build and applies what they read.

#include <optional>
#include <string>
#include <string_view>

namespace game {

// Reply to every write.
struct ServerResponseDictionary {
    std::string status;
};

// Reply to a registration. Besides the public fields the backend hands out the user's
// secret for writes and the signed ticket of the room service; both stay out of logs.
struct ServerUserDictionary {
    std::string status;
    std::string user_id;
    std::string avatar_id;
    std::string user_identifier;
    std::string nick_name;
    std::string country_code;
    std::string game_id;
    std::string auth_token;
    std::string room_ticket;
};

// Reply to a statistics read; `room_ticket` only comes with a read of one's own user.
struct ServerStatisticsDictionary {
    std::string status;
    std::string game_id;
    std::string coins;
    std::string gems;
    std::string games_played_online;
    std::string games_played_offline;
    std::string games_won_online;
    std::string games_won_offline;
    std::string kills_online;
    std::string kills_offline;
    std::string room_ticket;
};

// Mapping: nothing when the body is not a JSON object (the reason goes to `why`).
std::optional<ServerResponseDictionary> MapResponse(std::string_view body, std::string* why);
std::optional<ServerUserDictionary> MapUser(std::string_view body, std::string* why);
std::optional<ServerStatisticsDictionary> MapStatistics(std::string_view body, std::string* why);

// The numbers of a registration reply, or nothing when one is empty or not a decimal.
struct RegisteredUser {
    int userId = 0;
    int avatarId = 0;
    std::optional<int> gameId;  // absent when the reply carries none
};
std::optional<RegisteredUser> ReadRegisteredUser(const ServerUserDictionary& reply);

// The numbers of a statistics reply that the client takes over.
struct ServerBalances {
    int gameId = 0;
    int coins = 0;
    int gems = 0;
};
std::optional<ServerBalances> ReadServerBalances(const ServerStatisticsDictionary& reply);

// A reply body as it may be logged: the members holding secrets are replaced by "<hidden>".
// A body that is not a JSON object is logged by its length only.
std::string LoggableReply(std::string_view body);

// Request addresses. `base` is the backend's base address ending in "games_db/"; every
// value is percent-encoded as one query component.
namespace account_api {

std::string Register(const std::string& base, const std::string& userIdentifier,
                     const std::string& displayName);
std::string Bind(const std::string& base, const std::string& displayName, int userID);
std::string Statistics(const std::string& base, const std::string& packageName, int userID);
// A write of a game field ("UpdateCoins", "&coins=", ...), which names the game record.
std::string GameFieldWrite(const std::string& base, const std::string& action, int userID,
                           int gameId, const std::string& valueKey, const std::string& value);
std::string DisplayNameWrite(const std::string& base, int userID, const std::string& name);
std::string AvatarWrite(const std::string& base, int userID, int avatarId);

}  // namespace account_api

// Whether the backend takes this display name: 1 to 32 printable characters of UTF-8 (no
// control characters, no line or paragraph separators).
bool IsAcceptableDisplayName(std::string_view name);

}  // namespace game
