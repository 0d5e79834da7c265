/*
 * Builds request addresses for the account backend and turns its JSON replies into checked values.
 * A reply passes through two stages: a Map function copies members into a record of strings, then
 * a Read function converts the numbers the client needs and gives nothing if a required one does
 * not parse. LoggableReply works on the raw body instead, so it also serves replies that do not
 * map. The functions share no state.
 */
#include "game/account/AccountApi.h"

#include <nlohmann/json.hpp>

#include "engine/core/Utf8.h"
#include "engine/http/JsonRecord.h"
#include "engine/http/UrlText.h"

namespace game {

namespace {

// A failed mapping drops the record and returns nothing; why may be null when the caller does not
// need the reason. Callers name Record explicitly because it cannot be deduced from a nested
// braced field list.
template <typename Record>
std::optional<Record> Map(std::string_view body, std::string* why,
                          std::initializer_list<engine::JsonTextField<Record>> fields) {
    Record record;
    auto result = engine::MapJsonRecord(body, record, fields);
    if (!result) {
        if (why != nullptr) *why = result.error;
        return std::nullopt;
    }
    return record;
}

}  // namespace

std::optional<ServerResponseDictionary> MapResponse(std::string_view body, std::string* why) {
    using R = ServerResponseDictionary;
    return Map<R>(body, why, {{"status", &R::status}});
}

std::optional<ServerUserDictionary> MapUser(std::string_view body, std::string* why) {
    using R = ServerUserDictionary;
    return Map<R>(body, why,
                  {{"status", &R::status},
                   {"user_id", &R::user_id},
                   {"avatar_id", &R::avatar_id},
                   {"user_identifier", &R::user_identifier},
                   {"nick_name", &R::nick_name},
                   {"country_code", &R::country_code},
                   {"game_id", &R::game_id},
                   {"auth_token", &R::auth_token},
                   {"room_ticket", &R::room_ticket}});
}

std::optional<ServerStatisticsDictionary> MapStatistics(std::string_view body, std::string* why) {
    using R = ServerStatisticsDictionary;
    return Map<R>(body, why,
                  {{"status", &R::status},
                   {"game_id", &R::game_id},
                   {"coins", &R::coins},
                   {"gems", &R::gems},
                   {"games_played_online", &R::games_played_online},
                   {"games_played_offline", &R::games_played_offline},
                   {"games_won_online", &R::games_won_online},
                   {"games_won_offline", &R::games_won_offline},
                   {"kills_online", &R::kills_online},
                   {"kills_offline", &R::kills_offline},
                   {"room_ticket", &R::room_ticket}});
}

std::optional<RegisteredUser> ReadRegisteredUser(const ServerUserDictionary& reply) {
    auto userId = engine::ParseDecimalInt(reply.user_id);
    auto avatarId = engine::ParseDecimalInt(reply.avatar_id);
    if (!userId || !avatarId) return std::nullopt;
    RegisteredUser user;
    user.userId = *userId;
    user.avatarId = *avatarId;
    // An empty game id leaves gameId absent; a non-empty one that does not parse refuses the whole
    // reply.
    if (!reply.game_id.empty()) {
        auto gameId = engine::ParseDecimalInt(reply.game_id);
        if (!gameId) return std::nullopt;
        user.gameId = *gameId;
    }
    return user;
}

std::optional<ServerBalances> ReadServerBalances(const ServerStatisticsDictionary& reply) {
    auto gameId = engine::ParseDecimalInt(reply.game_id);
    auto coins = engine::ParseDecimalInt(reply.coins);
    auto gems = engine::ParseDecimalInt(reply.gems);
    // All or nothing: coins "50" with gems "x" gives no balances, so a caller cannot apply half a
    // reply.
    if (!gameId || !coins || !gems) return std::nullopt;
    return ServerBalances{*gameId, *coins, *gems};
}

std::string LoggableReply(std::string_view body) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // takes the length-only branch.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return "(" + std::to_string(body.size()) + " bytes, not a JSON object)";
    for (const char* secret : {"auth_token", "room_ticket"}) {
        // Indexing with [] would add a missing member, hence the contains check.
        if (json.contains(secret)) json[secret] = "<hidden>";
    }
    // Invalid UTF-8 in a string is replaced; the default handler would throw.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace account_api {

using engine::PercentEncodeQueryValue;

std::string Register(const std::string& base, const std::string& userIdentifier,
                     const std::string& displayName) {
    // Searching backwards from position 0 tests the prefix alone: "fb_12" gives avatar_id=-1,
    // "12fb_" gives 0.
    const bool social = userIdentifier.rfind("fb_", 0) == 0;
    return base + "RegisterUser.php?" + "identifier=" + PercentEncodeQueryValue(userIdentifier) +
           "&nick_name=" + PercentEncodeQueryValue(displayName) +
           (social ? "&avatar_id=-1" : "&avatar_id=0");
}

std::string Bind(const std::string& base, const std::string& displayName, int userID) {
    return base + "RegisterUser.php?" + "&nick_name=" + PercentEncodeQueryValue(displayName) +
           "&avatar_id=-1" + "&user_id=" + std::to_string(userID);
}

std::string Statistics(const std::string& base, const std::string& packageName, int userID) {
    return base + "GetUserData.php?" + "package_name=" + PercentEncodeQueryValue(packageName) +
           "&user_id=" + std::to_string(userID);
}

std::string GameFieldWrite(const std::string& base, const std::string& action, int userID,
                           int gameId, const std::string& valueKey, const std::string& value) {
    // action and valueKey go in as given, so valueKey brings its own separators: "&coins=" with
    // value "50" ends the address in "&coins=50".
    return base + "SetUserData.php?" + "action=" + action + "&user_id=" + std::to_string(userID) +
           "&game_id=" + std::to_string(gameId) + valueKey + PercentEncodeQueryValue(value);
}

std::string DisplayNameWrite(const std::string& base, int userID, const std::string& name) {
    return base + "SetUserData.php?" + "action=UpdateDisplayName" +
           "&user_id=" + std::to_string(userID) + "&nick_name=" + PercentEncodeQueryValue(name);
}

std::string AvatarWrite(const std::string& base, int userID, int avatarId) {
    return base + "SetUserData.php?" + "action=UpdateAvatar" +
           "&user_id=" + std::to_string(userID) + "&avatar_id=" + std::to_string(avatarId);
}

}  // namespace account_api

bool IsAcceptableDisplayName(std::string_view name) {
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < name.size()) {
        // The call moves i past the code point it read; malformed UTF-8 yields nothing and refuses
        // the name.
        const std::optional<char32_t> cp = engine::NextCodePoint(name, i);
        if (!cp || engine::IsControlCharacter(*cp)) return false;
        ++characters;
    }
    // Counts code points, not bytes: 32 two-byte letters pass at 64 bytes, while a letter with a
    // separate combining mark counts as two. An empty name skips the loop and fails here.
    return characters >= 1 && characters <= 32;
}

}  // namespace game
