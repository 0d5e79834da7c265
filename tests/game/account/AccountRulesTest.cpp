// The account's pure pieces: request addresses, reply mapping, version comparison, country
// names, display-name checks, and the secrets file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/log/Log.h"
#include "game/account/AccountApi.h"
#include "game/account/AccountSecrets.h"
#include "game/account/Avatars.h"
#include "game/account/Countries.h"
#include "game/account/VersionNumber.h"

namespace game {
namespace {

// Ends in a slash because the script name is appended to it directly.
constexpr const char* kBase = "https://backend.test/games_db/";

TEST(AccountApi, RegistrationAddressesKeepAwkwardNamesAsOneValue) {
    struct Case {
        const char* identifier;
        const char* name;
        const char* query;
    };
    // Escaping keeps a name in one value: a bare & or = in "Ann & Bob=1" would start a new
    // parameter. Other scripts are escaped byte by byte in UTF-8, so three Arabic letters become
    // six escapes. The avatar is -1 only for the identifier that begins with "fb_"; "afb_12"
    // merely contains it and gets 0.
    const Case cases[] = {
        {"USER NAME", "", "identifier=USER%20NAME&nick_name=&avatar_id=0"},
        {"USER NAME", "Ann & Bob=1",
         "identifier=USER%20NAME&nick_name=Ann%20%26%20Bob%3D1&avatar_id=0"},
        {"fb_12", "x", "identifier=fb_12&nick_name=x&avatar_id=-1"},
        {"afb_12", "x", "identifier=afb_12&nick_name=x&avatar_id=0"},
        {"u", "علي", "identifier=u&nick_name=%D8%B9%D9%84%D9%8A&avatar_id=0"},
        {"u", "\xF0\x9F\x8E\xB2", "identifier=u&nick_name=%F0%9F%8E%B2&avatar_id=0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(account_api::Register(kBase, c.identifier, c.name),
                  std::string(kBase) + "RegisterUser.php?" + c.query)
            << c.identifier << " / " << c.name;
    }
    // Binding sends the user id in place of an identifier. The & right after the question mark is
    // part of the expected address.
    EXPECT_EQ(account_api::Bind(kBase, "A B", 7),
              std::string(kBase) + "RegisterUser.php?&nick_name=A%20B&avatar_id=-1&user_id=7");
}

TEST(AccountApi, ReadAndWriteAddresses) {
    const std::string b = kBase;
    EXPECT_EQ(account_api::Statistics(b, "com.quorlan.ludo", 42),
              b + "GetUserData.php?package_name=com.quorlan.ludo&user_id=42");
    // The caller passes the field's name with its leading & and its equals sign, so the function
    // only joins the pieces. The minus sign goes out as it is.
    EXPECT_EQ(account_api::GameFieldWrite(b, "UpdateCoins", 42, 9, "&coins=", "-100"),
              b + "SetUserData.php?action=UpdateCoins&user_id=42&game_id=9&coins=-100");
    EXPECT_EQ(account_api::DisplayNameWrite(b, 42, "a&b=c d"),
              b + "SetUserData.php?action=UpdateDisplayName&user_id=42&nick_name=a%26b%3Dc%20d");
    EXPECT_EQ(account_api::AvatarWrite(b, 42, 3),
              b + "SetUserData.php?action=UpdateAvatar&user_id=42&avatar_id=3");
}

TEST(AccountApi, RepliesMapOnlyWholeObjectsAndNumbers) {
    // The user id comes as a string and the avatar id as a bare number, and both must be read. An
    // unknown key is ignored, and the absent game id stays without a value instead of becoming 0.
    auto user = MapUser(R"({"status":"success","user_id":"12","avatar_id":-1,"nick_name":"N",)"
                        R"("user_identifier":"ABC","country_code":"PK","extra":1})",
                        nullptr);
    ASSERT_TRUE(user);
    auto numbers = ReadRegisteredUser(*user);
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->userId, 12);
    EXPECT_EQ(numbers->avatarId, -1);
    EXPECT_FALSE(numbers->gameId);

    // These replies are proper objects, so mapping succeeds and only reading the numbers fails:
    // one is empty, one has a letter after the digit, and one is beyond the 32-bit range.
    for (const char* bad : {R"({"status":"success","user_id":"","avatar_id":"0"})",
                            R"({"status":"success","user_id":"1x","avatar_id":"0"})",
                            R"({"status":"success","user_id":"99999999999","avatar_id":"0"})"}) {
        auto u = MapUser(bad, nullptr);
        ASSERT_TRUE(u) << bad;
        EXPECT_FALSE(ReadRegisteredUser(*u)) << bad;
    }
    std::string why;
    // An array and a quoted string are valid JSON too, but only an object at the top is accepted.
    // The reason comes back through the pointer.
    for (const char* notObject : {"not json", "[1]", "", "\"success\""}) {
        EXPECT_FALSE(MapStatistics(notObject, &why)) << notObject;
        EXPECT_FALSE(why.empty());
    }
    auto stats =
        MapStatistics(R"({"status":"success","game_id":"3","coins":"10","gems":"x"})", nullptr);
    ASSERT_TRUE(stats);
    // The coins are fine, but one bad number refuses the whole set, so the caller never gets half
    // of the balances.
    EXPECT_FALSE(ReadServerBalances(*stats));
}

TEST(AccountApi, LoggedRepliesHideTheSecrets) {
    const std::string logged =
        LoggableReply(R"({"status":"success","auth_token":"s3cr3t","room_ticket":"t1ck3t"})");
    EXPECT_EQ(logged.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(logged.find("t1ck3t"), std::string::npos);
    EXPECT_NE(logged.find("success"), std::string::npos);
    // Text that is not JSON has no keys to look up, and the secret must still not get through.
    EXPECT_EQ(LoggableReply("auth_token=s3cr3t").find("s3cr3t"), std::string::npos);
}

TEST(AccountApi, DisplayNamesTheBackendTakes) {
    struct Case {
        std::string name;
        bool ok;
    };
    // The limit lies between 32 and 33 letters. Among the byte sequences, C0 AF is a two-byte
    // spelling of the slash, ED A0 80 would be U+D800, and E2 80 A8 is U+2028. That last literal
    // is split because the b would otherwise be read as another hex digit of the escape.
    const Case cases[] = {
        {"Ann", true},
        {"", false},
        {std::string(32, 'a'), true},
        {std::string(33, 'a'), false},
        {"علي علي", true},
        {"\xF0\x9F\x8E\xB2 dice", true},
        {"tab\there", false},
        {"line\nbreak", false},
        {"\xC3", false},          // cut short
        {"\xC0\xAF", false},      // overlong
        {"\xED\xA0\x80", false},  // surrogate
        {"a\xE2\x80\xA8"
         "b",
         false},  // line separator
    };
    for (const Case& c : cases) EXPECT_EQ(IsAcceptableDisplayName(c.name), c.ok) << c.name;
}

TEST(VersionNumbers, ComparePartByPart) {
    struct Case {
        const char* installed;
        const char* published;
        int order;  // sign of installed <=> published
    };
    // Parts compare as numbers: 1.9 is older than 1.10 because 9 is less than 10, although a text
    // comparison says the opposite. Missing parts count as zero, so 2.0 equals 2, and spaces
    // around a part do not matter.
    const Case cases[] = {
        {"1.0.7", "1.0.8", -1}, {"1.0.9", "1.1.0", -1}, {"1.9", "1.10", -1},
        {"1.10", "2.0", -1},    {"1.2.3", "1.3", -1},   {"2.0", "2", 0},
        {"1.0.0", "1.0", 0},    {" 1 . 2 ", "1.2", 0},  {"1.3", "1.2.9", 1},
    };
    for (const Case& c : cases) {
        const auto a = VersionNumber::Parse(c.installed);
        const auto b = VersionNumber::Parse(c.published);
        EXPECT_FALSE(a.parsingFailed || b.parsingFailed) << c.installed << " " << c.published;
        const int got = CompareVersions(a, b);
        // Reduces the result to -1, 0 or 1, so the table does not depend on how large a difference
        // the comparison returns.
        EXPECT_EQ((got > 0) - (got < 0), c.order) << c.installed << " vs " << c.published;
    }
    for (const char* bad : {"1.0-beta", "1..2", "", "v1", "1.99999999999"})
        EXPECT_TRUE(VersionNumber::Parse(bad).parsingFailed) << bad;
    // A failed parse still gives a usable number in which the unreadable part is 0. Callers
    // therefore have to look at parsingFailed, as the value alone does not show the failure.
    EXPECT_EQ(VersionNumber::Parse("1.x.3").ToString(), "1.0.3");
}

TEST(Countries, NamesIgnoreLetterCaseAndUnknownCodesHaveNone) {
    struct Case {
        const char* code;
        const char* name;
    };
    // A code must be exactly two letters, in either case. One letter, three letters or a digit
    // give no country, and neither does a well-formed pair such as "zz" that belongs to none.
    const Case cases[] = {{"PK", "Pakistan"},  {"pk", "Pakistan"},       {"Bo", "Bolivia"},
                          {"ar", "Argentina"}, {"GB", "United Kingdom"}, {"zw", "Zimbabwe"},
                          {"XX", kNoCountry},  {"", kNoCountry},         {"P", kNoCountry},
                          {"PAK", kNoCountry}, {"1a", kNoCountry},       {"zz", kNoCountry}};
    for (const Case& c : cases) EXPECT_EQ(CountryName(c.code), c.name) << c.code;
    EXPECT_EQ(FlagSpriteName("PK"), "flags/pk.png");
    // Anything but a plain code gives an empty name, so no path is built from it.
    EXPECT_EQ(FlagSpriteName("../x"), "");
}

TEST(Countries, EveryFlagOfAnIsoCountryHasAName) {
    const char* source = std::getenv("QUORLAN_SOURCE_DIR");
    // Stops the test here, because the path below cannot be built from a null pointer.
    ASSERT_NE(source, nullptr);
    int named = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(source) / "assets" / "flags")) {
        if (entry.path().extension() != ".png") continue;
        // The file's stem is the country code: "pk.png" is looked up as "pk".
        if (CountryName(entry.path().stem().string()) != kNoCountry) ++named;
    }
    // The flag set also draws a few places that are not countries of the list (the Canary
    // Islands, Clipperton...).
    EXPECT_GE(named, 245);
}

TEST(Avatars, IndexesOutsideTheSetGiveTheDefault) {
    EXPECT_EQ(AvatarSpriteName(3), "avatars/avatar_03.png");
    // The last picture is number 15, so the set has 16, numbered from 0 and padded to two digits.
    EXPECT_EQ(AvatarSpriteName(kAvatarCount - 1), "avatars/avatar_15.png");
    // One below the range, the first index past its end, and one far outside.
    for (int bad : {-1, kAvatarCount, 1000}) EXPECT_EQ(AvatarSpriteName(bad), AvatarSpriteName(0));
}

class SecretsFile : public ::testing::Test {
 protected:
    void SetUp() override {
        // The process id and the test's name give each test its own directory, so runs side by
        // side do not touch each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("quorlan-secrets-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left, so that each test
        // starts without a secrets file.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path file() const { return dir_ / "account-secrets.json"; }
    std::filesystem::path dir_;
};

TEST_F(SecretsFile, RoundTripsAndOnlyTheUserMayReadIt) {
    {
        // The unnamed stream closes at the end of the statement. A file open to everybody is
        // already there when Save runs, so Save has to tighten an existing file and not just
        // create a new one strictly.
        std::ofstream(file()) << "{}";
        std::filesystem::permissions(file(), std::filesystem::perms::all);
    }
    // With an empty mask the system takes no permissions away, so the 0600 checked below must come
    // from Save itself. The mask belongs to the whole process and is put back afterwards.
    const mode_t old = ::umask(0);
    ASSERT_TRUE((AccountSecrets{"token", "ticket"}.Save(file())));
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mode also holds the file type; the mask keeps the permission bits alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const AccountSecrets back = AccountSecrets::Load(file());
    EXPECT_EQ(back.authToken, "token");
    EXPECT_EQ(back.roomTicket, "ticket");
    // A missing file is a normal case and loads as empty secrets.
    EXPECT_TRUE(AccountSecrets::Load(dir_ / "absent").authToken.empty());
}

TEST_F(SecretsFile, AnUnreadableFileIsSetAsideAndNeverLogged) {
    // Has to exist before Load runs, so that it catches the message.
    engine::log::LogCapture logs;
    // Valid JSON, but the token is a number and not a string, which is enough to call the file
    // unreadable. The note plants a word that would show up in the log if the content were
    // printed.
    std::ofstream(file()) << R"({"auth_token": 12, "note": "s3cr3t"})";
    const AccountSecrets back = AccountSecrets::Load(file());
    EXPECT_TRUE(back.authToken.empty());
    EXPECT_FALSE(std::filesystem::exists(file()));
    // The file is renamed and not deleted, so its content is kept while the usual path is free
    // again.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "account-secrets.json.unreadable"));
    EXPECT_TRUE(logs.Contains("cannot be read"));
    EXPECT_FALSE(logs.Contains("s3cr3t"));
}

}  // namespace
}  // namespace game
