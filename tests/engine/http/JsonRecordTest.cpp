/*
 * Checks how a JSON object is mapped onto the string fields of a plain struct. Map binds four JSON
 * names to the members of UserReply, and the tests feed it bodies and compare the fields, or the
 * error text when the result converts to false.
 */
#include "engine/http/JsonRecord.h"

#include <gtest/gtest.h>

namespace {

struct UserReply {
    std::string status;
    std::string user_id;
    std::string avatar_id;
    std::string nick_name;
};

engine::JsonMapResult Map(const std::string& body, UserReply& r) {
    return engine::MapJsonRecord(body, r,
                                 {{"status", &UserReply::status},
                                  {"user_id", &UserReply::user_id},
                                  {"avatar_id", &UserReply::avatar_id},
                                  {"nick_name", &UserReply::nick_name}});
}

TEST(JsonRecordTest, MapsMembersByExactName) {
    // The fields start out as "stale" so that a member missing from the body shows up as cleared
    // and not merely left alone.
    UserReply r{"stale", "stale", "stale", "stale"};
    auto result = Map(
        R"({"status":"success","user_id":"17","avatar_id":-1,"Nick_Name":"no","extra":[1]})", r);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(r.status, "success");
    EXPECT_EQ(r.user_id, "17");
    EXPECT_EQ(r.avatar_id, "-1");  // a bare number is taken as its decimal text
    EXPECT_EQ(r.nick_name, "");    // absent (names are case-sensitive) leaves the field empty
}

TEST(JsonRecordTest, ValueForms) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"user_id": 42})", "42"},
        {R"({"user_id": 0})", "0"},
        {R"({"user_id": -7})", "-7"},
        {R"({"user_id": 18446744073709551615})", "18446744073709551615"},
        {R"({"user_id": 2.5})", "2.5"},
        {R"({"user_id": true})", "true"},
        {R"({"user_id": null})", ""},
        {R"({"user_id": ""})", ""},
        {R"({"user_id": "\u0645 \ud83c\udfb2"})", "\xD9\x85 \xF0\x9F\x8E\xB2"},
        {R"({})", ""},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        UserReply r;
        ASSERT_TRUE(Map(body, r));
        EXPECT_EQ(r.user_id, expected);
    }
}

TEST(JsonRecordTest, RepliesThatAreNotAnObjectFailClearlyAndLeaveFieldsEmpty) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not valid JSON"},
        {"<html>502 Bad Gateway</html>", "not valid JSON"},
        {R"({"status":"success")", "not valid JSON"},
        {"[1,2]", "not a JSON object"},
        {"\"success\"", "not a JSON object"},
        {"42", "not a JSON object"},
        {R"({"status":"success","user_id":{"n":1}})", "\"user_id\""},
        {R"({"status":"success","user_id":[1]})", "\"user_id\""},
        {"{\"status\":\"\xFF\"}", "not valid JSON"},
    };
    for (const auto& [body, fragment] : cases) {
        SCOPED_TRACE(body);
        // In the two cases with a nested user_id, status is valid and yet must end up empty: a
        // failure leaves neither the stale value nor a half-filled record.
        UserReply r{"stale", "stale", "stale", "stale"};
        auto result = Map(body, r);
        EXPECT_FALSE(result);
        EXPECT_NE(result.error.find(fragment), std::string::npos) << result.error;
        EXPECT_EQ(r.status, "");
        EXPECT_EQ(r.user_id, "");
    }
}

}  // namespace
