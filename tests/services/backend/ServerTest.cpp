// The backend as the game meets it: a real server on 127.0.0.1 over HTTPS with a test CA,
// spoken to through libcurl, with a SQLite store the tests can inspect.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "services/backend/Api.h"
#include "services/backend/Crypto.h"
#include "services/backend/Server.h"
#include "services/backend/Store.h"
#include "services/rooms/Ticket.h"
#include "tests/services/backend/TestSupport.h"
#include "tests/services/common/FullDescriptorTable.h"

namespace quorlan::backend {
namespace {

// A store in memory and a plain-HTTP server on a free loopback port, for the tests that
// start a server of their own beside the shared fixture.
std::unique_ptr<Store> MemoryStore() {
    StoreOptions storeOptions;
    storeOptions.database = ":memory:";
    return OpenStore(storeOptions);
}

// Port 0 lets tests run side by side without agreeing on a number; the real one comes from
// Server::Port() after Start.
ServerOptions LoopbackPlainOptions() {
    ServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.tls = false;
    options.accessLog = false;
    return options;
}

using nlohmann::json;
using testing::Encode;
using testing::Eventually;
using testing::HttpReply;

// Given to the Api for signing and used again by the tests to recompute or check tickets, so both
// sides have to use this constant.
constexpr const char* kSecret = "test-room-ticket-secret";
constexpr const char* kPackage = "com.quorlan.ludo";

// One store, one Api and two servers shared by every test of the suite. Users written by one test
// stay for the next, so each test registers its own and compares only those. Call reaches the TLS
// server and RawExchange the plain one, both over the same data.
class BackendServerTest : public ::testing::Test {
 protected:
    // Runs once for the suite, since making certificates and starting servers for each test would
    // be slow. Each object is built after those it refers to.
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        ca_ = new testing::TestCa(testing::TestCa::Create(dir_->Path()));
        StoreOptions storeOptions;
        storeOptions.database = (dir_->Path() / "backend.sqlite3").string();
        // Ownership passes to the static pointer; TearDownTestSuite deletes it.
        store_ = OpenStore(storeOptions).release();
        metrics_ = new Metrics();
        ApiSettings settings;
        settings.roomTicketSecret = kSecret;
        // Reads now_ on each call, so a test can move time forward while the servers are running.
        settings.clock = [] { return std::chrono::system_clock::time_point(now_.load()); };
        settings.versions[kPackage] = "1.0.8";
        api_ = new Api(settings, *store_, *metrics_);
        ServerOptions options;
        options.address = "127.0.0.1";
        options.port = 0;
        options.threads = 2;
        options.certificateFile = ca_->certificateFile;
        options.privateKeyFile = ca_->privateKeyFile;
        options.countryHeader = "X-Country";
        options.accessLog = false;
        // Requests over TLS run on store threads, those over plain HTTP on the network
        // threads, so the cases below cover both paths.
        options.storeThreads = 3;
        tlsServer_ = new Server(options, *api_, *metrics_);
        tlsServer_->Start();
        // The same options, changed in two places, give the plain server. It shares the Api and
        // the metrics with the TLS server.
        options.tls = false;
        options.storeThreads = 0;
        plainServer_ = new Server(options, *api_, *metrics_);
        plainServer_->Start();
    }

    static void TearDownTestSuite() {
        // Servers go first because their threads call into the Api, which uses the metrics and the
        // store. The folder goes last, as it holds the database and the certificate files.
        delete tlsServer_;
        delete plainServer_;
        delete api_;
        delete metrics_;
        delete store_;
        delete ca_;
        delete dir_;
    }

    // An empty token sends no Authorization header at all, which is how tests make an
    // unauthenticated request.
    static HttpReply Call(const std::string& target, const std::string& token = "",
                          std::vector<std::string> headers = {}) {
        if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
        std::string url = "https://127.0.0.1:" + std::to_string(tlsServer_->Port()) + target;
        return testing::Get(url, headers, ca_->caFile);
    }

    static json Json(const HttpReply& reply) {
        // Parsing without exceptions turns bad text into a discarded value. That is not an object,
        // so the expectation below fails and prints the body with the transport error.
        auto parsed = json::parse(reply.body, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << "not a JSON object: " << reply.body << reply.error;
        return parsed;
    }

    // When registration is refused, the numbers stay 0 and the token stays empty, while reply
    // still holds what the server said.
    struct Registered {
        std::int32_t userId;
        std::int32_t gameId;
        std::string token;
        json reply;
    };

    // Registers as the game does: "USER NAME" and the given nick name.
    static Registered Register(const std::string& nick = "",
                               const std::string& identifier = "USER NAME",
                               std::vector<std::string> headers = {}) {
        // rfind with position 0 is a starts-with check. A social identifier is sent with avatar
        // -1, as such a user has no built-in avatar; the others start with avatar 0.
        std::string suffix = identifier.rfind("fb_", 0) == 0 ? "&avatar_id=-1" : "&avatar_id=0";
        auto reply = Call("/games_db/RegisterUser.php?identifier=" + Encode(identifier) +
                              "&nick_name=" + Encode(nick) + suffix,
                          "", std::move(headers));
        EXPECT_EQ(reply.status, 200) << reply.body << reply.error;
        json body = Json(reply);
        Registered r{0, 0, "", body};
        if (body.value("status", "") == "success") {
            // The API sends numbers as JSON text, hence the conversion. A "success" reply without
            // these members would throw and fail the test.
            r.userId = std::stoi(body["user_id"].get<std::string>());
            r.gameId = std::stoi(body["game_id"].get<std::string>());
            r.token = body[kAuthTokenMember].get<std::string>();
        }
        return r;
    }

    // Builds the target of one field write. The value is percent-encoded, so text such as
    // "x=1&user_id=5" stays a single parameter, and nullopt leaves game_id out for fields that
    // belong to the user and not the game.
    static std::string Write(const std::string& action, std::int32_t userId,
                             std::optional<std::int32_t> gameId, const std::string& key,
                             const std::string& value) {
        std::string target =
            "/games_db/SetUserData.php?action=" + action + "&user_id=" + std::to_string(userId);
        if (gameId) target += "&game_id=" + std::to_string(*gameId);
        return target + "&" + key + "=" + Encode(value);
    }

    static std::string Stats(std::int32_t userId) {
        return "/games_db/GetUserData.php?package_name=" + std::string(kPackage) +
               "&user_id=" + std::to_string(userId);
    }

    // Sends raw bytes to the plain-HTTP server and returns everything it answers until
    // it closes the connection.
    static std::string RawExchange(const std::string& bytes) {
        // A bare socket, because libcurl would not send the malformed requests that some tests
        // need.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(plainServer_->Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout{10, 0};
        // If the server keeps the connection open, recv fails after ten seconds without data and
        // ends the loop, so a test fails in place of hanging.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        std::string out;
        char buffer[4096];
        ssize_t n = 0;
        // Stops at 0, the server's orderly close, or at -1, an error or the timeout. A reply may
        // arrive in several pieces, so they are joined.
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        close(fd);
        return out;
    }

    // Null until SetUpTestSuite has run. They are static because gtest makes a new fixture object
    // for each test.
    static inline testing::TempDir* dir_ = nullptr;
    static inline testing::TestCa* ca_ = nullptr;
    static inline Store* store_ = nullptr;
    static inline Metrics* metrics_ = nullptr;
    static inline Api* api_ = nullptr;
    static inline Server* tlsServer_ = nullptr;
    static inline Server* plainServer_ = nullptr;
    // The wall clock that dates room tickets; a test moves it on.
    static inline std::atomic<std::chrono::seconds> now_{std::chrono::seconds(1'800'000'000)};
};

TEST_F(BackendServerTest, RegistrationReturnsTheFullRecordWithNumbersAsText) {
    Registered a = Register();
    const json& r = a.reply;
    EXPECT_EQ(r["status"], "success");
    for (const char* member : {"user_id", "avatar_id", "user_identifier", "nick_name",
                               "country_code", "game_id", kAuthTokenMember, kRoomTicketMember}) {
        // Presence is asserted before use, since the reads below take each member as text.
        ASSERT_TRUE(r.contains(member) && r[member].is_string()) << member << " in " << r;
    }
    EXPECT_GT(a.userId, 0);
    EXPECT_EQ(r["avatar_id"], "0");
    // Eight characters from an alphabet without 0, 1, I, L and O, which are easily confused when a
    // player reads the identifier aloud.
    EXPECT_TRUE(
        std::regex_match(r["user_identifier"].get<std::string>(), std::regex("[2-9A-HJKMNP-Z]{8}")))
        << r["user_identifier"];
    // Register sent an empty nick name, so the server has to make one up.
    EXPECT_TRUE(std::regex_match(r["nick_name"].get<std::string>(), std::regex("Guest[0-9]+")));
    // "XX" stands for an unknown country: this request carried no country header.
    EXPECT_EQ(r["country_code"], "XX");
    EXPECT_TRUE(std::regex_match(a.token, std::regex("[0-9a-f]{64}")));
    // The ticket depends on the secret, the identifier and the time alone. The test clock stands
    // still here, so signing again must give exactly the same text.
    EXPECT_EQ(r[kRoomTicketMember],
              quorlan::rooms::SignTicket(kSecret, r["user_identifier"].get<std::string>(),
                                         std::chrono::sys_seconds(now_.load())));

    // Only a hash of the secret is kept.
    auto stored = store_->FindUser(a.userId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->tokenHash, Sha256Hex(a.token));
    // Guards against the plain secret being kept beside or inside its hash.
    EXPECT_EQ(stored->tokenHash.find(a.token), std::string::npos);

    json stats = Json(Call(Stats(a.userId)));
    EXPECT_EQ(stats["status"], "success");
    EXPECT_EQ(stats["game_id"], std::to_string(a.gameId));
    EXPECT_EQ(stats["coins"], "1000");
    EXPECT_EQ(stats["gems"], "10");
    for (const char* counter : {"games_played_online", "games_played_offline", "games_won_online",
                                "games_won_offline", "kills_online", "kills_offline"}) {
        EXPECT_EQ(stats[counter], "0") << counter;
    }

    // The same request again makes a second, separate user: "USER NAME" is a fixed phrase that the
    // game sends and identifies nobody.
    Registered b = Register();
    EXPECT_NE(a.userId, b.userId);
    EXPECT_NE(a.reply["user_identifier"], b.reply["user_identifier"]);
    EXPECT_NE(a.token, b.token);
}

TEST_F(BackendServerTest, SocialIdentifierGetsNoAvatarAndNeverBecomesThePublicIdentifier) {
    Registered social = Register("", "fb_1234567");
    EXPECT_EQ(social.reply["status"], "success");
    EXPECT_EQ(social.reply["avatar_id"], "-1");
    // The social identifier is private to the user, so the server makes up a public one in its
    // place.
    EXPECT_NE(social.reply["user_identifier"], "fb_1234567");
    EXPECT_EQ(store_->FindUser(social.userId)->avatarId, -1);

    Registered guest = Register("", "USER NAME");
    EXPECT_EQ(guest.reply["avatar_id"], "0");
    EXPECT_NE(guest.reply["user_identifier"], "USER NAME");
}

TEST_F(BackendServerTest, CountryComesFromTheTrustedHeaderOnlyWhenItIsACode) {
    // Lower case is accepted and raised, so "eg" gives "EG". Three letters or a digit are no
    // country code and give "XX", as does a header whose name merely begins like the configured
    // one.
    const std::vector<std::pair<std::string, std::string>> cases = {{"X-Country: DE", "DE"},
                                                                    {"X-Country: eg", "EG"},
                                                                    {"X-Country: DEU", "XX"},
                                                                    {"X-Country: 1A", "XX"},
                                                                    {"X-Country-Other: FR", "XX"}};
    for (const auto& [header, expected] : cases) {
        EXPECT_EQ(Register("", "USER NAME", {header}).reply["country_code"], expected) << header;
    }
}

TEST_F(BackendServerTest, NickNamesArriveAsOneValueAndAreStoredVerbatim) {
    // Each name tests one way of losing text: "&" and "=" could split the query, "+" could turn
    // into a space, "%" could be decoded twice, and the Arabic and emoji names need multi-byte
    // UTF-8 kept whole.
    const std::vector<std::string> names = {
        "Ann Lee",
        "A&B=C",
        "x=1&user_id=5",
        "a+b",
        "\xd9\x85\xd8\xad\xd9\x85\xd8\xaf \xd8\xb9\xd9\x84\xd9\x8a",
        "Star \xf0\x9f\x98\x80\xf0\x9f\x8e\xb2",
        "50% off"};
    for (const auto& name : names) {
        Registered r = Register(name);
        EXPECT_EQ(r.reply["nick_name"], name);
        EXPECT_EQ(store_->FindUser(r.userId)->nickName, name);

        // Renaming goes through a different route and store call than registering, so each name is
        // tried on both.
        std::string renamed = name + "!";
        auto reply =
            Call(Write("UpdateDisplayName", r.userId, std::nullopt, "nick_name", renamed), r.token);
        EXPECT_EQ(Json(reply)["status"], "success") << name;
        EXPECT_EQ(store_->FindUser(r.userId)->nickName, renamed);
    }
}

TEST_F(BackendServerTest, NickNamesThatAreNotPrintableTextAreRefused) {
    Registered r = Register("Keep");
    // These are already percent-encoded: a NUL, bytes that are not UTF-8, a tab, an overlong form,
    // a lone surrogate and finally 33 letters, which is too long. Passing them through Encode
    // would escape the percent signs and test nothing but plain text.
    const std::vector<std::string> encoded = {"%00",    "%FF%FE",    "a%09b",
                                              "%C0%AF", "%ED%A0%80", std::string(33, 'n')};
    for (const auto& value : encoded) {
        auto reg = Call("/games_db/RegisterUser.php?identifier=USER%20NAME&nick_name=" + value +
                        "&avatar_id=0");
        EXPECT_EQ(reg.status, 400) << value;
        EXPECT_EQ(Json(reg)["status"], "bad request");
        auto write = Call("/games_db/SetUserData.php?action=UpdateDisplayName&user_id=" +
                              std::to_string(r.userId) + "&nick_name=" + value,
                          r.token);
        EXPECT_EQ(write.status, 400) << value;
    }
    // An empty name is fine when registering, where the server makes one up, but not when
    // renaming. No secret is sent either, so 400 in place of 401 shows that the value is checked
    // first.
    EXPECT_EQ(Call(Write("UpdateDisplayName", r.userId, std::nullopt, "nick_name", "")).status,
              400);
    EXPECT_EQ(store_->FindUser(r.userId)->nickName, "Keep");
}

TEST_F(BackendServerTest, StatisticsForKnownUnknownAndRecordlessUsers) {
    Registered r = Register();
    EXPECT_EQ(Json(Call(Stats(r.userId)))["status"], "success");

    // A user without a game record: "no data" with every count at zero, HTTP 200.
    NewUser bare;
    // Created through the store because registering always makes a game record as well; leaving
    // startingGame unset makes the user without one.
    bare.userIdentifier = "NOGAME22";
    bare.nickName = "Bare";
    bare.countryCode = "XX";
    bare.tokenHash = Sha256Hex("x");
    auto created = store_->CreateUser(bare);
    auto noData = Call(Stats(created.user.userId));
    EXPECT_EQ(noData.status, 200);
    json body = Json(noData);
    EXPECT_EQ(body["status"], "no data");
    for (const char* member :
         {"coins", "gems", "games_played_online", "games_played_offline", "games_won_online",
          "games_won_offline", "kills_online", "kills_offline"}) {
        EXPECT_EQ(body[member], "0") << member;
    }

    // Large but within 32 bits, so the number is well formed and the answer is 404 for a missing
    // user, not 400.
    auto unknown = Call(Stats(2000000000));
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(Json(unknown)["status"], "not found");

    for (const char* target :
         {"/games_db/GetUserData.php?package_name=x&user_id=abc",
          "/games_db/GetUserData.php?package_name=x&user_id=",
          "/games_db/GetUserData.php?package_name=x&user_id=99999999999",
          "/games_db/GetUserData.php?package_name=x&user_id=%2B5",
          "/games_db/GetUserData.php?user_id=1", "/games_db/GetUserData.php?package_name=x"}) {
        // These ids are text, empty, beyond 32 bits and "+5" (sent as %2B5, since a bare plus can
        // mean a space). The last two targets lack a required parameter.
        auto reply = Call(target);
        EXPECT_EQ(reply.status, 400) << target;
        EXPECT_EQ(Json(reply)["status"], "bad request") << target;
    }
}

// One numeric write: its action, whether it names the game record, and the parameter that carries
// the value, which is also the field's name when read back.
struct ActionCase {
    const char* action;
    bool sendsGameId;
    const char* key;
};

// UpdateDisplayName is absent because it takes text, so the number checks below do not apply to
// it; the nick name tests cover it.
const ActionCase kActions[] = {
    {"UpdateOnlineKills", true, "kills_online"},
    {"UpdateOfflineKills", true, "kills_offline"},
    {"UpdateOnlinePlayedGames", true, "games_played_online"},
    {"UpdateOfflinePlayedGames", true, "games_played_offline"},
    {"UpdateOnlineWonGames", true, "games_won_online"},
    {"UpdateOfflineWonGames", true, "games_won_offline"},
    {"UpdateCoins", true, "coins"},
    {"UpdateGems", true, "gems"},
    {"UpdateAvatar", false, "avatar_id"},
};

// The value a user's record holds for a write's key, as the statistics read shows it (the
// avatar from the store, since no read returns it).
std::string Held(Store& store, const json& stats, std::int32_t userId, const std::string& key) {
    if (key == "avatar_id") return std::to_string(store.FindUser(userId)->avatarId);
    return stats[key].get<std::string>();
}

// Runs each numeric action through the same sequence: refused without the right secret, refused
// with a malformed number, then accepted. The record is read back after the refusals and after
// each accepted write.
TEST_F(BackendServerTest, EveryWriteNeedsItsOwnUsersSecretAndAWellFormedNumber) {
    Registered owner = Register();
    Registered other = Register();
    for (const auto& c : kActions) {
        SCOPED_TRACE(c.action);
        std::optional<std::int32_t> gameId;
        if (c.sendsGameId) gameId = owner.gameId;
        // Despite its name, this reads the current value each time it is called, so it also serves
        // after the writes.
        auto before = [&] {
            return Held(*store_, Json(Call(Stats(owner.userId))), owner.userId, c.key);
        };
        std::string original = before();

        auto none = Call(Write(c.action, owner.userId, gameId, c.key, "5"));
        EXPECT_EQ(none.status, 401);
        EXPECT_EQ(none.body, R"({"status":"unauthorized"})");
        // A real secret that belongs to another user must do no better than none at all.
        auto foreign = Call(Write(c.action, owner.userId, gameId, c.key, "5"), other.token);
        EXPECT_EQ(foreign.status, 401);
        auto garbage = Call(Write(c.action, owner.userId, gameId, c.key, "5"), "not-a-token", {});
        EXPECT_EQ(garbage.status, 401);
        // 2147483648 and -2147483649 lie one step outside the 32-bit range. The rest are forms
        // that a lenient parser would accept in part, such as reading "12x" as 12 or "0x10" as 16.
        for (const char* bad :
             {"", "12x", "1.5", " 5", "2147483648", "-2147483649", "0x10", "1e3", "+5"}) {
            auto reply = Call(Write(c.action, owner.userId, gameId, c.key, bad), owner.token);
            EXPECT_EQ(reply.status, 400) << "value '" << bad << "'";
            EXPECT_EQ(Json(reply)["status"], "bad request");
        }
        // Compared once after all the refusals, so a write that was carried out and then reported
        // as refused is still caught.
        EXPECT_EQ(before(), original) << "a refused write changed the record";

        // Both ends of the 32-bit range are valid, so a check that is off by one would show here.
        // Each value has to come back as the same text.
        for (const char* good : {"-2147483648", "2147483647", "1234"}) {
            auto reply = Call(Write(c.action, owner.userId, gameId, c.key, good), owner.token);
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body, R"({"status":"success"})");
            EXPECT_EQ(before(), good);
        }
    }
    // The other user's record was never touched.
    json otherStats = Json(Call(Stats(other.userId)));
    EXPECT_EQ(otherStats["coins"], "1000");
    EXPECT_EQ(otherStats["kills_online"], "0");
}

TEST_F(BackendServerTest, WriteToAnotherUsersGameRecordIsNotFound) {
    Registered owner = Register();
    Registered other = Register();
    // The secret matches the user, so this passes authentication. The write fails because the game
    // record belongs to someone else, and neither record may change.
    auto reply = Call(Write("UpdateCoins", owner.userId, other.gameId, "coins", "1"), owner.token);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(Json(reply)["status"], "not found");
    EXPECT_EQ(Json(Call(Stats(other.userId)))["coins"], "1000");
    EXPECT_EQ(Json(Call(Stats(owner.userId)))["coins"], "1000");
}

TEST_F(BackendServerTest, BindingRequestUpdatesTheUserOnlyWithItsSecret) {
    Registered r = Register("Before");
    // Binding leaves out identifier and names an existing user_id instead, which is how it differs
    // from registering. The stray "&" after "?" is part of the request form and has to be
    // tolerated.
    std::string target = "/games_db/RegisterUser.php?&nick_name=" + Encode("After Bind") +
                         "&avatar_id=-1&user_id=" + std::to_string(r.userId);
    auto refused = Call(target);
    EXPECT_EQ(refused.status, 401);
    // Read from the store directly, because the refusal alone does not prove that nothing was
    // written.
    EXPECT_EQ(store_->FindUser(r.userId)->nickName, "Before");

    auto bound = Call(target, r.token);
    ASSERT_EQ(bound.status, 200) << bound.body;
    json body = Json(bound);
    EXPECT_EQ(body["status"], "success");
    EXPECT_EQ(body["user_id"], std::to_string(r.userId));
    EXPECT_EQ(body["user_identifier"], r.reply["user_identifier"]);
    EXPECT_EQ(body["nick_name"], "After Bind");
    EXPECT_EQ(body["avatar_id"], "-1");
    // Equal only because the test clock has not moved since registration; a later ticket would
    // carry a later time.
    EXPECT_EQ(body[kRoomTicketMember], r.reply[kRoomTicketMember]);
    // The secret is handed out once, at registration. Only its hash is stored, so a later reply
    // has nothing to repeat.
    EXPECT_FALSE(body.contains(kAuthTokenMember));
    EXPECT_EQ(store_->FindUser(r.userId)->nickName, "After Bind");
}

TEST_F(BackendServerTest, StatisticsCarryARoomTicketOnlyForTheUsersOwnSecret) {
    Registered r = Register();
    Registered other = Register();
    // The statistics are public, so a missing or foreign secret still gets them and merely goes
    // without the ticket.
    EXPECT_FALSE(Json(Call(Stats(r.userId))).contains(kRoomTicketMember));
    EXPECT_FALSE(Json(Call(Stats(r.userId), other.token)).contains(kRoomTicketMember));
    EXPECT_EQ(Json(Call(Stats(r.userId), r.token))[kRoomTicketMember], r.reply[kRoomTicketMember]);
}

TEST_F(BackendServerTest, EveryReplyThatCarriesARoomTicketCarriesOneIssuedNow) {
    using std::chrono::hours;
    Registered r = Register();
    const std::string identifier = r.reply["user_identifier"];
    const quorlan::rooms::TicketPolicy policy;  // the room service's defaults: one day
    // Checks a reply's ticket as the room service would at a given moment, so the test can look at
    // any time without moving the clock.
    auto checkAt = [&](const json& reply, std::chrono::sys_seconds when) {
        return quorlan::rooms::CheckTicket(
            kSecret, identifier, reply[kRoomTicketMember].get<std::string>(), when, policy);
    };
    const std::chrono::sys_seconds registeredAt(now_.load());
    EXPECT_EQ(checkAt(r.reply, registeredAt), quorlan::rooms::TicketVerdict::kValid);
    // 25 hours is just past the one day that the policy allows, while the line above shows the
    // ticket valid at the moment of issue.
    EXPECT_EQ(checkAt(r.reply, registeredAt + hours(25)), quorlan::rooms::TicketVerdict::kExpired);

    // Two days on, the statistics read and the binding each hand out a ticket that the room
    // service takes then, where the one from registration is long expired.
    now_ = now_.load() + hours(48);
    // Taken after the clock has moved. Tests that run later in the suite also see the new time.
    const std::chrono::sys_seconds later(now_.load());
    json stats = Json(Call(Stats(r.userId), r.token));
    EXPECT_EQ(checkAt(stats, later), quorlan::rooms::TicketVerdict::kValid);
    auto bound = Call("/games_db/RegisterUser.php?&nick_name=Later&avatar_id=2&user_id=" +
                          std::to_string(r.userId),
                      r.token);
    ASSERT_EQ(bound.status, 200) << bound.body;
    EXPECT_EQ(checkAt(Json(bound), later), quorlan::rooms::TicketVerdict::kValid);
    // The old ticket fails at the very moment the two new ones pass, which shows that the replies
    // above carried fresh tickets and not stored ones.
    EXPECT_EQ(checkAt(r.reply, later), quorlan::rooms::TicketVerdict::kExpired);
}

TEST_F(BackendServerTest, VersionEndpointAnswersPlainText) {
    auto known = Call("/get_version.php?package=" + std::string(kPackage));
    EXPECT_EQ(known.status, 200);
    EXPECT_EQ(known.body, "1.0.8");
    EXPECT_THAT(known.contentType, ::testing::StartsWith("text/plain"));
    // A package without a configured version and a missing parameter both give an empty 200 reply,
    // not an error status.
    for (const char* target : {"/get_version.php?package=com.other.app", "/get_version.php"}) {
        auto unknown = Call(target);
        EXPECT_EQ(unknown.status, 200) << target;
        EXPECT_EQ(unknown.body, "") << target;
    }
}

TEST_F(BackendServerTest, ProbeHealthAndMetrics) {
    auto probe = Call("/games_db/");
    EXPECT_EQ(probe.status, 200);
    EXPECT_FALSE(probe.body.empty());
    EXPECT_LT(probe.body.size(), 100u);
    auto health = Call("/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");
    // Made only for its effect on the counters: it ensures that a 404 under the "other" route
    // exists when the metrics are read.
    Call("/games_db/nothing-here.php");
    auto metrics = Call("/metrics");
    EXPECT_EQ(metrics.status, 200);
    EXPECT_THAT(metrics.body, ::testing::HasSubstr(
                                  R"(quorlan_backend_requests_total{route="probe",status="200"})"));
    // Unknown paths are grouped as "other", so the requested path does not become a label of its
    // own.
    EXPECT_THAT(metrics.body, ::testing::HasSubstr(
                                  R"(quorlan_backend_requests_total{route="other",status="404"})"));
    EXPECT_THAT(metrics.body, ::testing::HasSubstr(
                                  "quorlan_backend_request_duration_seconds_bucket{le=\"+Inf\"}"));
    // The metrics are shared by the whole suite, so a store error in any earlier test would also
    // fail this line.
    EXPECT_THAT(metrics.body, ::testing::HasSubstr("quorlan_backend_store_errors_total 0"));
}

TEST_F(BackendServerTest, MalformedQueriesGetAClearErrorAndWriteNothing) {
    Registered r = Register();
    std::string id = std::to_string(r.userId);
    // In turn: a bad percent escape, user_id given twice, an unknown action, a write without its
    // game_id, no parameters, an incomplete registration, two unknown paths, and a ".." segment
    // that must not be resolved into a known route.
    const std::vector<std::pair<std::string, long>> cases = {
        {"/games_db/SetUserData.php?action=UpdateCoins&user_id=" + id +
             "&game_id=" + std::to_string(r.gameId) + "&coins=%zz",
         400},
        {"/games_db/SetUserData.php?action=UpdateCoins&user_id=" + id +
             "&user_id=1&game_id=" + std::to_string(r.gameId) + "&coins=5",
         400},
        {"/games_db/SetUserData.php?action=DropEverything&user_id=" + id + "&coins=5", 400},
        {"/games_db/SetUserData.php?action=UpdateCoins&user_id=" + id + "&coins=5", 400},
        {"/games_db/SetUserData.php", 400},
        {"/games_db/RegisterUser.php?nick_name=x", 400},
        {"/games_db/Other.php?user_id=1", 404},
        {"/etc/passwd", 404},
        {"/games_db/../games_db/GetUserData.php?package_name=x&user_id=" + id, 404},
    };
    for (const auto& [target, status] : cases) {
        // Sent with the user's valid secret, so each refusal comes from the request's form and not
        // from missing rights.
        auto reply = Call(target, r.token);
        EXPECT_EQ(reply.status, status) << target;
        EXPECT_TRUE(Json(reply).contains("status")) << target;
    }
    EXPECT_EQ(Json(Call(Stats(r.userId)))["coins"], "1000");
}

TEST_F(BackendServerTest, OversizedAndBrokenRequestsAreRefusedAndTheServerCarriesOn) {
    // The request target is limited separately from the headers: 3000 letters exceed the first
    // limit and give 414, while the 20000-byte header below gives 431.
    auto longUrl =
        Call("/games_db/GetUserData.php?package_name=" + std::string(3000, 'a') + "&user_id=1");
    EXPECT_EQ(longUrl.status, 414);
    auto hugeHeader = Call("/healthz", "", {"X-Filler: " + std::string(20000, 'h')});
    EXPECT_EQ(hugeHeader.status, 431);

    // For RawExchange to return promptly, the server has to close the connection after refusing,
    // since the client does not ask for it here.
    std::string response = RawExchange(
        "POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 5000"
        "\r\n\r\n" +
        std::string(5000, 'b'));
    EXPECT_THAT(response, ::testing::StartsWith("HTTP/1.1 413"));
    EXPECT_THAT(RawExchange("GARBAGE\r\n\r\n"), ::testing::StartsWith("HTTP/1.1 400"));
    EXPECT_THAT(RawExchange("GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: -3\r\n\r\n"),
                ::testing::StartsWith("HTTP/1.1 400"));
    // Asks for the connection to be closed, because a refused method does not by itself mean that
    // the server hangs up.
    EXPECT_THAT(RawExchange("DELETE /games_db/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
                ::testing::StartsWith("HTTP/1.1 405"));

    // Two requests on one kept-alive connection get two replies.
    std::string two = RawExchange(
        "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /healthz HTTP/1.1\r\nHost: x\r\n"
        "Connection: close\r\n\r\n");
    EXPECT_EQ(std::count(two.begin(), two.end(), '\n') > 0, true);
    // Finds the first status line and then searches again from just behind it, so a single reply
    // cannot be counted twice.
    size_t first = two.find("HTTP/1.1 200");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(two.find("HTTP/1.1 200", first + 1), std::string::npos);

    // After all the refusals, an ordinary request has to work as before.
    EXPECT_EQ(Call("/healthz").status, 200);
}

TEST_F(BackendServerTest, SpeaksOnlyVerifiedTls) {
    std::string port = std::to_string(tlsServer_->Port());
    // Without the test CA the certificate is not trusted, so the server really is TLS.
    EXPECT_FALSE(testing::Get("https://127.0.0.1:" + port + "/healthz", {}, "").error.empty());
    // Plain HTTP spoken to the TLS port must not get a normal answer.
    auto plain = testing::Get("http://127.0.0.1:" + port + "/healthz");
    EXPECT_NE(plain.status, 200);
    EXPECT_EQ(Call("/healthz").status, 200);
}

TEST(BackendCountryTest, ClientCountryHeaderIsIgnoredWithoutATrustedProxy) {
    auto store = MemoryStore();
    Metrics metrics;
    // Neither these settings nor the server options name a country header.
    Api api(ApiSettings{}, *store, metrics);
    ServerOptions options = LoopbackPlainOptions();
    Server server(options, api, metrics);
    server.Start();
    auto reply = testing::Get("http://127.0.0.1:" + std::to_string(server.Port()) +
                                  "/games_db/RegisterUser.php?identifier=x&nick_name=&avatar_id=0",
                              {"X-Country: DE", "CF-IPCountry: DE"});
    // Both headers were sent by the client itself, so neither may decide the country.
    EXPECT_EQ(json::parse(reply.body)["country_code"], "XX");
}

TEST_F(BackendServerTest, SqlInjectionInEveryValueWritesNothingAndLeavesTablesIntact) {
    Registered victim = Register("Victim");
    Registered attacker = Register("Attacker");
    // SQL fragments for numeric, quoted and bracketed positions in a statement. The same texts go
    // into every parameter, because any of them could be pasted into SQL by a careless change.
    const std::vector<std::string> payloads = {"1 OR 1=1",
                                               "1; DROP TABLE users; --",
                                               "' OR '1'='1",
                                               "1'); DELETE FROM games; --",
                                               "1 UNION SELECT * FROM users",
                                               "\"; UPDATE games SET coins=0; --"};
    std::string v = std::to_string(victim.userId);
    std::string g = std::to_string(victim.gameId);
    for (const auto& raw : payloads) {
        std::string p = Encode(raw);
        // Each target puts the payload in one parameter and keeps the rest well formed, so the
        // request gets as far as possible before anything refuses it.
        for (const std::string& target :
             {"/games_db/GetUserData.php?package_name=" + p + "&user_id=" + v,
              "/games_db/GetUserData.php?package_name=x&user_id=" + p,
              "/games_db/SetUserData.php?action=" + p + "&user_id=" + v + "&game_id=" + g +
                  "&coins=1",
              "/games_db/SetUserData.php?action=UpdateCoins&user_id=" + p + "&game_id=" + g +
                  "&coins=1",
              "/games_db/SetUserData.php?action=UpdateCoins&user_id=" + v + "&game_id=" + p +
                  "&coins=1",
              "/games_db/SetUserData.php?action=UpdateCoins&user_id=" + v + "&game_id=" + g +
                  "&coins=" + p,
              "/games_db/SetUserData.php?action=UpdateDisplayName&user_id=" + v + "&nick_name=" + p,
              "/games_db/SetUserData.php?action=UpdateAvatar&user_id=" + v + "&avatar_id=" + p,
              "/games_db/RegisterUser.php?&nick_name=" + p + "&avatar_id=-1&user_id=" + v,
              "/games_db/RegisterUser.php?&nick_name=x&avatar_id=" + p + "&user_id=" + v,
              "/games_db/RegisterUser.php?&nick_name=x&avatar_id=-1&user_id=" + p,
              "/get_version.php?package=" + p}) {
            // With the attacker's own secret every write about the victim is refused.
            auto reply = Call(target, attacker.token);
            // 200 is right where the payload is only an unknown package, 400 where a number or
            // action is malformed, and 401 for writes to another user. A 500 would mean that the
            // text had reached the database as SQL.
            EXPECT_TRUE(reply.status == 200 || reply.status == 400 || reply.status == 401)
                << reply.status << " " << target;
        }
        // A name is text: stored as given, never run.
        Registered named = Register(raw);
        EXPECT_EQ(store_->FindUser(named.userId)->nickName, raw);
    }
    auto user = store_->FindUser(victim.userId);
    ASSERT_TRUE(user);
    // The victim's name, avatar and coins still have their registration values, so none of the
    // statements or writes above took effect.
    EXPECT_EQ(user->nickName, "Victim");
    EXPECT_EQ(user->avatarId, 0);
    json stats = Json(Call(Stats(victim.userId)));
    EXPECT_EQ(stats["status"], "success");
    EXPECT_EQ(stats["coins"], "1000");
    EXPECT_EQ(Json(Call(Stats(attacker.userId)))["coins"], "1000");
    // A new registration succeeds only if the tables are still there and writable.
    EXPECT_EQ(Register().reply["status"], "success");
}

TEST(BackendServerShutdownTest, ClosesIdleConnectionsAndStopsAccepting) {
    testing::TempDir dir;
    auto store = MemoryStore();
    Metrics metrics;
    Api api(ApiSettings{}, *store, metrics);
    ServerOptions options = LoopbackPlainOptions();
    Server server(options, api, metrics);
    server.Start();

    // A raw socket is used because the test has to leave its connection open and idle while the
    // server stops.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, request.data(), request.size(), 0);
    char buffer[1024];
    ASSERT_GT(recv(fd, buffer, sizeof buffer, 0), 0);  // the connection is now idle, kept alive

    server.Shutdown();
    server.Wait();  // returns although the client never closed its connection
    // recv returning 0 means that the server closed its end in an orderly way; a timeout or reset
    // would give -1.
    EXPECT_EQ(recv(fd, buffer, sizeof buffer, 0), 0);
    close(fd);
    // The port number is still known after the stop, but nothing listens there, so the client has
    // to report a transport error.
    auto reply = testing::Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/healthz");
    EXPECT_FALSE(reply.error.empty());
}

TEST(BackendServerLimitsTest, ConnectionsBeyondTheLimitAreClosedAtOnceAndTheOthersServed) {
    auto store = MemoryStore();
    Metrics metrics;
    Api api(ApiSettings{}, *store, metrics);
    ServerOptions options = LoopbackPlainOptions();
    options.maxConnections = 2;
    Server server(options, api, metrics);
    server.Start();
    using quorlan::services::testing::ConnectLoopback;
    using quorlan::services::testing::ReadsEndOfStream;
    // Accepted in order: the first two hold the places, the third is closed unanswered.
    const int first = ConnectLoopback(server.Port());
    const int second = ConnectLoopback(server.Port());
    // Connecting succeeds even for the refused client, because the kernel completes the handshake
    // before the server accepts. The refusal shows only as an immediate end of stream.
    const int third = ConnectLoopback(server.Port());
    // Waiting for this close also guarantees that the server has dealt with all three connections
    // before the counters below are read.
    EXPECT_TRUE(ReadsEndOfStream(third));
    EXPECT_EQ(metrics.connectionsRefused.load(), 1u);
    EXPECT_EQ(metrics.connections.load(), 2);
    // The connections inside are served as usual.
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(first, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    // Zero-filled and read one byte short, so the text stays terminated when it is made into a
    // string.
    char reply[256] = {};
    ASSERT_GT(recv(first, reply, sizeof reply - 1, 0), 0);
    EXPECT_THAT(std::string(reply), ::testing::StartsWith("HTTP/1.1 200"));
    // A place that is given up is taken by the next connection.
    close(second);
    // The server notices the closed socket in its own time, so the test polls. Connecting any
    // sooner could be refused and add to the count checked below.
    ASSERT_TRUE(Eventually([&] { return metrics.connections.load() == 1; }));
    auto after = testing::Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/healthz");
    EXPECT_EQ(after.status, 200) << after.error;
    // Still 1, which shows that the connection made after a place came free was not refused.
    EXPECT_NE(metrics.Render().find("quorlan_backend_connections_refused_total 1\n"),
              std::string::npos);
    close(first);
    close(third);
}

TEST(BackendServerLimitsTest, WithNoDescriptorLeftTheNewestConnectionIsShedAndServiceResumesAfter) {
    // Skipped before any server is started, since the descriptor table of the whole process is
    // about to be filled.
    if (quorlan::services::testing::kSanitizedBuild) {
        GTEST_SKIP() << "the sanitizer runtime cannot check calls while no descriptor is free";
    }
    auto store = MemoryStore();
    Metrics metrics;
    Api api(ApiSettings{}, *store, metrics);
    Server server(LoopbackPlainOptions(), api, metrics);
    server.Start();
    // Declared outside the block so that the client can be closed after the descriptors have been
    // given back.
    int shedClient = -1;
    {
        // The client's own socket takes the last free descriptor, so the server has none
        // to accept it with.
        quorlan::services::testing::FullDescriptorTable full(1);
        shedClient = quorlan::services::testing::ConnectLoopback(server.Port());
        ASSERT_GE(shedClient, 0);
        // The server must free a descriptor to accept the waiting connection and close it at once.
        // Left alone, the connection would stay pending and the client would wait.
        EXPECT_TRUE(quorlan::services::testing::ReadsEndOfStream(shedClient));
        // At least one, not exactly one, as the server may have to shed more than once while the
        // table stays full.
        EXPECT_GE(metrics.acceptShed.load(), 1u);
    }
    close(shedClient);
    // With descriptors available again, the same listener has to accept and serve as usual.
    auto after = testing::Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/healthz");
    EXPECT_EQ(after.status, 200) << after.error;
}

// Holds every statistics read until released, so a request can be caught in flight.
class GatedStore : public Store {
 public:
    explicit GatedStore(std::unique_ptr<Store> inner) : inner_(std::move(inner)) {}
    // Opens the gate for good: every waiting read goes on, and later reads pass without stopping.
    void Release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // Returns once a read has reached the gate, which tells the test that its request is truly in
    // flight. It returns at once if that has already happened.
    void WaitUntilEntered() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return entered_; });
    }
    // Passes straight through, so a test can set up its users before the gate is opened.
    CreatedUser CreateUser(const NewUser& user) override { return inner_->CreateUser(user); }
    std::optional<UserRecord> FindUser(std::int32_t id) override { return inner_->FindUser(id); }
    std::optional<GameRecord> FindGame(std::int32_t id) override { return inner_->FindGame(id); }
    // The one gated call, used by the statistics route. It first reports its arrival and then
    // waits for Release.
    std::optional<UserAndGame> FindUserAndGame(std::int32_t id) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
        // Released before the real read, so the gate's lock is not held during store work.
        lock.unlock();
        return inner_->FindUserAndGame(id);
    }
    bool SetGameField(std::int32_t u, std::int32_t g, GameField f, std::int32_t v,
                      const std::string& h) override {
        return inner_->SetGameField(u, g, f, v, h);
    }
    bool SetNickName(std::int32_t u, const std::string& n) override {
        return inner_->SetNickName(u, n);
    }
    bool SetAvatar(std::int32_t u, std::int32_t a) override { return inner_->SetAvatar(u, a); }
    bool SetNickNameAndAvatar(std::int32_t u, const std::string& n, std::int32_t a) override {
        return inner_->SetNickNameAndAvatar(u, n, a);
    }
    void Ping() override { inner_->Ping(); }

 private:
    std::unique_ptr<Store> inner_;
    // Guards both flags below. One condition variable signals both of them, so each side uses
    // notify_all; waking a single waiter could wake the wrong one.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool open_ = false;
};

// Writes always leave the network threads (they wait for their commit, which later writes
// then share); reads and health checks only when the store is another server.
TEST(BackendApiTest, OnlyRequestsThatWaitOnTheStoreLeaveTheNetworkThreads) {
    auto sqlite = MemoryStore();
    // Serves here as a store that reads may have to wait for, in contrast to the plain SQLite
    // store above.
    GatedStore server(MemoryStore());
    Metrics metrics;
    Api local(ApiSettings{}, *sqlite, metrics);
    Api remote(ApiSettings{}, server, metrics);
    struct Case {
        const char* target;
        bool local, remote;
    };
    // "Set%55serData" is SetUserData with its U escaped, so the decision has to be made on the
    // decoded path. Otherwise an escaped write would run on a network thread.
    for (const Case& k : std::vector<Case>{
             {"/games_db/SetUserData.php?action=UpdateCoins&user_id=1&game_id=1&coins=2", true,
              true},
             {"/games_db/RegisterUser.php?identifier=x&nick_name=&avatar_id=0", true, true},
             {"/games_db/Set%55serData.php?action=UpdateCoins", true, true},
             {"/games_db/GetUserData.php?package_name=p&user_id=1", false, true},
             {"/healthz", false, true},
             {"/metrics", false, false},
             {"/get_version.php?package=p", false, false},
             {"/ads/v1/init", false, false},
             {"not a target", false, false},
         }) {
        // Only MayWait is asked and no request is carried out, so the gate above is never reached
        // and needs no release.
        ApiRequest request;
        request.method = "GET";
        request.target = k.target;
        EXPECT_EQ(local.MayWait(request), k.local) << k.target;
        EXPECT_EQ(remote.MayWait(request), k.remote) << k.target;
    }
}

// Runs with requests on the network threads (0) and on store threads.
class BackendServerInFlightTest : public ::testing::TestWithParam<int> {
 protected:
    // The user gets a game record, so the held read ends in "success". Creating it is not gated
    // and finishes before the server starts.
    void SetUp() override {
        store_ = std::make_unique<GatedStore>(MemoryStore());
        NewUser user;
        user.userIdentifier = "INFLIGHT";
        user.nickName = "n";
        user.countryCode = "XX";
        user.tokenHash = "h";
        user.startingGame = GameRecord{};
        userId_ = store_->CreateUser(user).user.userId;
        api_ = std::make_unique<Api>(ApiSettings{}, *store_, metrics_);
        ServerOptions options = LoopbackPlainOptions();
        // A single network thread; with a parameter of 0, the held request occupies it completely.
        options.threads = 1;
        options.storeThreads = GetParam();
        server_ = std::make_unique<Server>(options, *api_, metrics_);
        server_->Start();
    }

    std::string Url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(server_->Port()) + target;
    }
    std::string StatsTarget() const {
        return "/games_db/GetUserData.php?package_name=p&user_id=" + std::to_string(userId_);
    }

    // Destruction runs in reverse, so the server goes first, then the Api, and the store that both
    // depend on last.
    std::unique_ptr<GatedStore> store_;
    std::int32_t userId_ = 0;
    Metrics metrics_;
    std::unique_ptr<Api> api_;
    std::unique_ptr<Server> server_;
};

TEST_P(BackendServerInFlightTest, ARequestInFlightIsAnsweredBeforeTheServerStops) {
    HttpReply reply;
    // The request blocks until the gate opens, so it needs a thread of its own. reply may be read
    // only after the join.
    std::thread client([&] { reply = testing::Get(Url(StatsTarget())); });
    store_->WaitUntilEntered();
    // Must return without waiting for the request, because the release that lets the request
    // finish comes next on this same thread.
    server_->Shutdown();
    store_->Release();
    client.join();
    server_->Wait();
    EXPECT_EQ(reply.status, 200) << reply.error;
    EXPECT_THAT(reply.body, ::testing::HasSubstr(R"("status":"success")"));
}

// A user whose write secret is "right", with a game record or without.
CreatedUser AddUser(Store& store, const char* identifier, bool withGame) {
    NewUser user;
    user.userIdentifier = identifier;
    user.nickName = "n";
    user.countryCode = "XX";
    // The hash of the secret is stored, so requests authenticate with "Bearer right".
    user.tokenHash = Sha256Hex("right");
    if (withGame) user.startingGame = GameRecord{};
    return store.CreateUser(user);
}

// A plain-HTTP server on one network thread over the store, started.
struct OneThreadServer {
    // The members are built in declaration order, so api and server can take references to
    // metrics. The server is started last and the address is formed from its real port.
    OneThreadServer(Store& store, int storeThreads)
        : api(ApiSettings{}, store, metrics), server(Options(storeThreads), api, metrics) {
        server.Start();
        base = "http://127.0.0.1:" + std::to_string(server.Port());
    }
    // Static, because it runs in the initializer list before the object is complete.
    static ServerOptions Options(int storeThreads) {
        ServerOptions options = LoopbackPlainOptions();
        options.threads = 1;
        options.storeThreads = storeThreads;
        return options;
    }
    // Has to stay ahead of api and server, which are constructed with it and must be destroyed
    // before it.
    Metrics metrics;
    Api api;
    Server server;
    std::string base;
};

TEST(BackendServerStoreThreadsTest, ARequestWaitingOnTheStoreDoesNotHoldUpTheNetworkThread) {
    GatedStore store(MemoryStore());
    // Made without a game record, so the held read is expected to answer "no data" at the end.
    auto created = AddUser(store, "WAITING2", false);
    // Two store threads: the held read keeps one busy and leaves the other free.
    OneThreadServer running(store, 2);
    const std::string& base = running.base;

    HttpReply held;
    std::thread client([&] {
        held = testing::Get(base + "/games_db/GetUserData.php?package_name=p&user_id=" +
                            std::to_string(created.user.userId));
    });
    // Without this wait, the health check could be answered before the read arrived and would
    // prove nothing.
    store.WaitUntilEntered();
    // The only network thread answers another connection while the read above waits; run
    // inline, this request would wait for the release below, which comes only after it.
    auto other = testing::Get(base + "/healthz");
    EXPECT_EQ(other.status, 200) << other.error;
    store.Release();
    client.join();
    EXPECT_EQ(held.status, 200) << held.error;
    EXPECT_THAT(held.body, ::testing::HasSubstr(R"("status":"no data")"));
}

// A store whose field writes are handed over and held until the test settles them, as a
// group commit holds them until their commit.
class HeldWritesStore : public GatedStore {
 public:
    using GatedStore::GatedStore;
    // value tells the test which request a write belongs to, and done is the callback that settles
    // it. The server sends no reply until done is called.
    struct Held {
        std::int32_t value;
        WriteDone done;
    };
    // Returning true means that the write was taken over and done will be called later, so the
    // caller must not answer yet. Nothing is passed to the inner store; the outcome is whatever
    // the test gives to done.
    bool SetGameFieldThen(std::int32_t, std::int32_t, GameField, std::int32_t value,
                          const std::string&, WriteDone done) override {
        std::lock_guard lock(mutex_);
        held_.push_back({value, std::move(done)});
        cv_.notify_all();
        return true;
    }
    // The writes held so far once there are count of them; the bound only stops a broken
    // server (one that never hands its writes over) from hanging the test.
    std::vector<Held> WaitForHeld(size_t count) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(60), [&] { return held_.size() == count; });
        // Hands the callbacks over to the test, which has to call them. After a timeout the list
        // may be short, so callers assert its size first.
        return std::move(held_);
    }

 private:
    // A second lock beside the private one in GatedStore; it guards only held_.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Held> held_;
};

TEST(BackendServerStoreThreadsTest, FieldWritesWaitForTheirCommitWithoutHoldingAThread) {
    HeldWritesStore store(MemoryStore());
    auto created = AddUser(store, "HELDWRIT", true);
    // One store thread for four writes: if a write kept its thread until the commit, the second
    // could never arrive and WaitForHeld would run out of time.
    OneThreadServer running(store, 1);
    const std::string& base = running.base;

    // Three outcomes a commit can report: a row changed, the commit failed, or no row matched the
    // user, game and secret together.
    enum class Settle { Written, Failed, NothingChanged };
    struct Case {
        const char* secret;
        Settle settle;
        long status;
        const char* word;
    };
    const std::vector<Case> cases = {
        {"right", Settle::Written, 200, "success"},
        {"right", Settle::Failed, 500, "error"},
        // Nothing changed: the user is looked up to tell a wrong secret from a wrong game.
        {"wrong", Settle::NothingChanged, 401, "unauthorized"},
        {"right", Settle::NothingChanged, 404, "not found"},
    };
    // Sized before the threads start, so each client fills its own element without moving the
    // others.
    std::vector<HttpReply> replies(cases.size());
    std::vector<std::thread> clients;
    for (size_t i = 0; i < cases.size(); ++i) {
        clients.emplace_back([&, i] {
            // The coins sent are the case's index, which later links a held write to its case
            // whatever order the requests arrive in.
            replies[i] =
                testing::Get(base + "/games_db/SetUserData.php?action=UpdateCoins&user_id=" +
                                 std::to_string(created.user.userId) +
                                 "&game_id=" + std::to_string(created.game->gameId) +
                                 "&coins=" + std::to_string(i),
                             {std::string("Authorization: Bearer ") + cases[i].secret});
        });
    }
    // Every write reaches the store though there is one store thread, and none is answered
    // while its commit is outstanding; the network thread still serves other requests.
    auto held = store.WaitForHeld(cases.size());
    ASSERT_EQ(held.size(), cases.size());
    EXPECT_EQ(testing::Get(base + "/healthz").status, 200);
    // Status 0 is a reply that has not been filled in: all four clients are still waiting.
    for (const auto& reply : replies) EXPECT_EQ(reply.status, 0);
    for (auto& h : held) {
        // Writes arrive in no fixed order, so the case is found by the value sent and not by the
        // position in held.
        const Case& k = cases[static_cast<size_t>(h.value)];
        if (k.settle == Settle::Failed) {
            // A failed commit is passed on as an exception pointer and not thrown, because the
            // request's own call has long returned. The client should see a 500.
            h.done(false, std::make_exception_ptr(StoreError("disk full")));
        } else {
            // A null pointer means that no error occurred; the flag then says whether a row was
            // changed.
            h.done(k.settle == Settle::Written, nullptr);
        }
    }
    for (auto& client : clients) client.join();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(replies[i].status, cases[i].status) << i << " " << replies[i].error;
        EXPECT_EQ(json::parse(replies[i].body).value("status", ""), cases[i].word) << i;
    }
}

// A stop while a field write's commit is outstanding: the server waits for the commit and
// sends its reply before Wait returns, as it does for a request on a store thread.
TEST(BackendServerShutdownTest, AFieldWriteWhoseCommitIsOutstandingIsAnsweredBeforeWaitReturns) {
    HeldWritesStore store(MemoryStore());
    auto created = AddUser(store, "STOPWRIT", true);
    // No store threads at all, so the write starts on the network thread itself and still must not
    // block it.
    OneThreadServer running(store, 0);
    HttpReply reply;
    std::thread client([&] {
        reply = testing::Get(running.base + "/games_db/SetUserData.php?action=UpdateGems&user_id=" +
                                 std::to_string(created.user.userId) +
                                 "&game_id=" + std::to_string(created.game->gameId) + "&gems=7",
                             {"Authorization: Bearer right"});
    });
    // Makes sure that the write has reached the store before the stop begins; an earlier stop
    // could refuse the request altogether.
    auto held = store.WaitForHeld(1);
    ASSERT_EQ(held.size(), 1u);
    running.server.Shutdown();
    // Wait runs on another thread because it blocks until done is called, and that call comes from
    // this one.
    auto stopped = std::async(std::launch::async, [&] { running.server.Wait(); });
    // Wait stays blocked on the outstanding commit (a while, to give it the chance not to).
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Settles the commit, which lets the server send the reply, after which Wait can return.
    held[0].done(true, nullptr);
    client.join();
    // Returns when Wait does and rethrows anything it threw, so a failed stop is not lost.
    stopped.get();
    EXPECT_EQ(reply.status, 200) << reply.error;
    EXPECT_THAT(reply.body, ::testing::HasSubstr(R"("status":"success")"));
}

// Gives the two runs readable names: 0 becomes "inline" and 2 becomes "store_threads_2".
INSTANTIATE_TEST_SUITE_P(BackendThreads, BackendServerInFlightTest, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param == 0
                                        ? std::string("inline")
                                        : "store_threads_" + std::to_string(param.param);
                         });

TEST(BackendCryptoTest, Sha256MatchesTheStandardVector) {
    // The published SHA-256 example for "abc". It pins both the algorithm and the lower-case hex
    // form, on which every stored token hash depends.
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace quorlan::backend
