// The service's pure parts: tickets, rate buckets, config, envelope checks, lobby order.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "services/common/ConfigError.h"
#include "services/rooms/Config.h"
#include "services/rooms/Envelope.h"
#include "services/rooms/Lobby.h"
#include "services/rooms/Metrics.h"
#include "services/rooms/Ticket.h"
#include "services/rooms/TokenBucket.h"

namespace quorlan::rooms {
namespace {

// The ticket is the issue time in decimal seconds, a dot, then 64 lowercase hex digits. The
// expected text is fixed rather than computed here, so a change to the separator, the field order
// or the hash shows up as a failure.
TEST(Ticket, IsTheIssueTimeThenTheHmacOfIssueTimeAndUserId) {
    const std::chrono::sys_seconds issued{std::chrono::seconds(1'800'000'000)};
    // The same text as `openssl dgst -sha256 -hmac secret` of "1800000000:user-1".
    EXPECT_EQ(SignTicket("secret", "user-1", issued),
              "1800000000.acb5dba05ece27bad70287eaf93ee7015e1fea4f9481e745215362f3c10d1656");
}

// All times are offsets from one fixed now and no clock is read, so both limits are tested to the
// second: 3600 old passes and 3601 is expired, 60 ahead passes and 61 is from the future.
TEST(Ticket, IsAcceptedOnlyForItsUserUnderItsSecretWhileYoungEnough) {
    using std::chrono::seconds;
    const std::chrono::sys_seconds now{seconds(1'800'000'000)};
    const TicketPolicy policy{seconds(3600), seconds(60)};
    const std::string good = SignTicket("secret", "user-1", now - seconds(10));
    // Upper-casing leaves the digits and the dot as they are, so the issue time still parses and
    // only the signature's letters differ.
    std::string uppercase = good;
    for (auto& c : uppercase) c = static_cast<char>(std::toupper(c));
    // Taken without its dot, so a case can put another issue time in front of it, or pass it alone
    // as a ticket with no issue time.
    const std::string signature = good.substr(good.find('.') + 1);
    struct Case {
        const char* name;
        std::string secret, user, ticket;
        TicketVerdict verdict;
    };
    // Each case departs from a good ticket in one respect, so the verdict shows which check
    // refused it. The changed issue time 1800000001 is one second ahead of now, well within the
    // skew, which leaves only the signature to refuse it. Forty nines overflow a 64-bit number and
    // must count as malformed.
    const std::vector<Case> cases = {
        {"fresh", "secret", "user-1", good, TicketVerdict::kValid},
        {"exactly as old as allowed", "secret", "user-1",
         SignTicket("secret", "user-1", now - seconds(3600)), TicketVerdict::kValid},
        {"a second too old", "secret", "user-1",
         SignTicket("secret", "user-1", now - seconds(3601)), TicketVerdict::kExpired},
        {"ahead within the skew", "secret", "user-1",
         SignTicket("secret", "user-1", now + seconds(60)), TicketVerdict::kValid},
        {"ahead beyond the skew", "secret", "user-1",
         SignTicket("secret", "user-1", now + seconds(61)), TicketVerdict::kFromTheFuture},
        {"another user", "secret", "user-2", good, TicketVerdict::kWrongSignature},
        {"another secret", "other", "user-1", good, TicketVerdict::kWrongSignature},
        {"no secret", "", "user-1", SignTicket("", "user-1", now), TicketVerdict::kWrongSignature},
        {"uppercase hex", "secret", "user-1", uppercase, TicketVerdict::kWrongSignature},
        {"issue time changed", "secret", "user-1", "1800000001." + signature,
         TicketVerdict::kWrongSignature},
        {"signature cut short", "secret", "user-1", good.substr(0, good.size() - 1),
         TicketVerdict::kWrongSignature},
        {"no issue time", "secret", "user-1", signature, TicketVerdict::kMalformed},
        {"empty issue time", "secret", "user-1", "." + signature, TicketVerdict::kMalformed},
        {"negative issue time", "secret", "user-1", "-5." + signature, TicketVerdict::kMalformed},
        {"issue time not a number", "secret", "user-1", "12x4." + signature,
         TicketVerdict::kMalformed},
        {"issue time too long", "secret", "user-1", std::string(40, '9') + "." + signature,
         TicketVerdict::kMalformed},
        {"empty", "secret", "user-1", "", TicketVerdict::kMalformed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckTicket(c.secret, c.user, c.ticket, now, policy), c.verdict) << c.name;
    }
}

TEST(FuzzCorpus, EverySeedIsAValidEnvelopeAndEveryBodyTypeHasOne) {
    const char* source = std::getenv("QUORLAN_SOURCE_DIR");
    // Stops the test here, because building a path from a null pointer is undefined.
    ASSERT_NE(source, nullptr);
    const auto folder = std::filesystem::path(source) / "services/rooms/fuzz/corpus";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    std::set<int> bodies;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        auto decoded = DecodeClientEnvelope(bytes, Limits{});
        const auto* envelope = std::get_if<wire::ClientEnvelope>(&decoded);
        // An ASSERT, since the pointer is dereferenced below. The streamed reason is evaluated
        // only on failure, when the variant does not hold an envelope.
        ASSERT_NE(envelope, nullptr)
            << entry.path() << ": " << std::get<DecodeError>(decoded).reason;
        // A set, so several seeds with the same body count once and the size can be compared with
        // the number of fields in the oneof.
        bodies.insert(envelope->body_case());
    }
    // A body type added to the schema needs its seed (rooms_fuzz_corpus writes them).
    EXPECT_EQ(bodies.size(), static_cast<std::size_t>(
                                 wire::ClientEnvelope::descriptor()->oneof_decl(0)->field_count()));
}

// Ten tokens a second with a burst of three means one token every 100 ms. The caller passes the
// time in, so the test needs no sleeping.
TEST(TokenBucket, AllowsTheBurstThenTheRate) {
    const auto t0 = TokenBucket::Clock::time_point{};
    TokenBucket bucket(10, 3, t0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(bucket.TryTake(t0));
    EXPECT_FALSE(bucket.TryTake(t0));
    // Half a token has built up by now, which is not enough. The refusal must not discard it, or
    // the take at 100 ms would fail too.
    EXPECT_FALSE(bucket.TryTake(t0 + std::chrono::milliseconds(50)));
    EXPECT_TRUE(bucket.TryTake(t0 + std::chrono::milliseconds(100)));
    // A long pause refills only up to the burst.
    const auto later = t0 + std::chrono::seconds(60);
    // Sixty seconds at ten a second would give 600 tokens; the cap leaves three.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(bucket.TryTake(later));
    EXPECT_FALSE(bucket.TryTake(later));
}

// ApplyToml refuses mistakes in a single key, while Validate judges the settings together. The
// config filled in first is the valid base that later cases copy and spoil.
TEST(Config, ReadsKnownKeysAndRefusesMistakes) {
    Config c;
    EXPECT_NO_THROW(ApplyToml(c,
                              "port = 9000\nticket_secret = \"s\"\nmax_players = 4\n"
                              "empty_room_ttl_ms = 2500\ndev_plain_ws = true\n"
                              "ticket_max_age_s = 7200\nticket_max_skew_s = 5\n"
                              "close_timeout_ms = 500\n"));
    EXPECT_EQ(c.port, 9000);
    EXPECT_EQ(c.ticketMaxAge, std::chrono::hours(2));
    EXPECT_EQ(c.ticketMaxSkew, std::chrono::seconds(5));
    EXPECT_EQ(c.closeTimeout, std::chrono::milliseconds(500));
    EXPECT_EQ(c.limits.maxPlayers, 4u);
    EXPECT_EQ(c.emptyRoomTtl.count(), 2500);
    EXPECT_NO_THROW(Validate(c));

    // Each mistake names its key and the value as written; the secret's value never.
    struct Case {
        const char* toml;
        const char* key;
        const char* value;
    };
    for (const Case& bad :
         {Case{"prot = 1", "prot", ""}, Case{"port = 70000", "port", "70000"},
          Case{"port = \"x\"", "port", "'x'"}, Case{"max_players = 0", "max_players", "0"},
          Case{"dev_plain_ws = 1", "dev_plain_ws", "1"}, Case{"port = ", "", ""},
          Case{"ticket_max_age_s = 0", "ticket_max_age_s", "0"},
          Case{"ticket_secret = 7", "ticket_secret", "(not shown)"}}) {
        // A new Config each time, so nothing applied by an earlier case carries over.
        Config fresh;
        try {
            ApplyToml(fresh, bad.toml);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << bad.toml << " was accepted";
        } catch (const services::ConfigError& e) {
            EXPECT_EQ(e.Key(), bad.key) << bad.toml;
            EXPECT_EQ(e.Value(), bad.value) << bad.toml;
        }
    }

    Config noSecret;
    // With plain WebSocket allowed no certificate is needed, so the missing ticket secret is what
    // gets reported.
    noSecret.devPlainWs = true;
    Config noCert;
    noCert.ticketSecret = "s";
    // Copied from a config that has passed Validate, so the one changed field is the only cause of
    // the refusal.
    Config quietLog = c;
    quietLog.logLevel = "silent";
    Config smallFrames = c;
    // Equal sizes are already refused: a frame must be larger than the largest event payload it
    // carries.
    smallFrames.limits.maxFrameBytes = smallFrames.limits.maxEventPayload;
    // A node of several names the directory by URL and says where clients reach it.
    Config node = c;
    // Applied on top of the values copied from c; keys not named here keep them.
    EXPECT_NO_THROW(ApplyToml(node,
                              "redis_url = \"redis://10.0.0.5:6380\"\nnode_id = \"n1\"\n"
                              "advertised_address = \"10.0.0.7\"\nadvertised_port = 9444\n"
                              "directory_ttl_ms = 3000\nseat_hold_ms = 2500\n"));
    EXPECT_EQ(node.advertisedPort, 9444);
    EXPECT_EQ(node.directoryTtl, std::chrono::seconds(3));
    EXPECT_EQ(node.seatHold, std::chrono::milliseconds(2500));
    EXPECT_NO_THROW(Validate(node));
    Config badUrl = node;
    // Port 0 makes the URL invalid. It carries a password so that the loop below can check that
    // the error text does not repeat it.
    badUrl.redisUrl = "redis://:hunter2@host:0";
    Config nowhere = node;
    // The wildcard address is good for listening, but clients cannot be sent to it.
    nowhere.advertisedAddress = "0.0.0.0";
    const std::pair<const Config*, const char*> refused[] = {
        {&noSecret, "ticket_secret"}, {&noCert, "cert_file"},
        {&quietLog, "log_level"},     {&smallFrames, "max_frame_bytes"},
        {&badUrl, "redis_url"},       {&nowhere, "advertised_address"}};
    for (const auto& [config, key] : refused) {
        try {
            Validate(*config);
            ADD_FAILURE() << key << " was accepted";
        } catch (const services::ConfigError& e) {
            EXPECT_EQ(e.Key(), key);
            EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
        }
    }
}

// A true result from check means the envelope was refused. One message is reused throughout: the
// bodies share a oneof, so setting another body clears the one before.
TEST(Envelope, ChecksSizesAndRanges) {
    Limits limits;
    auto check = [&](const wire::ClientEnvelope& e) { return CheckClientEnvelope(e, limits); };
    wire::ClientEnvelope e;
    EXPECT_TRUE(check(e));  // no body
    e.mutable_set_player_properties();
    (*e.mutable_set_player_properties()->mutable_properties())["numberOfPlayers"].set_u8(256);
    EXPECT_TRUE(check(e));
    (*e.mutable_set_player_properties()->mutable_properties())["numberOfPlayers"].set_u8(255);
    EXPECT_FALSE(check(e));
    e.mutable_create_room()->set_name("");
    EXPECT_TRUE(check(e));
    e.mutable_create_room()->set_name(std::string(65, 'r'));
    EXPECT_TRUE(check(e));
    // The name is made acceptable first, so that the player count alone decides the next two
    // checks.
    e.mutable_create_room()->set_name("r");
    e.mutable_create_room()->mutable_options()->set_max_players(limits.maxPlayers + 1);
    EXPECT_TRUE(check(e));
    e.mutable_create_room()->mutable_options()->set_max_players(4);
    EXPECT_FALSE(check(e));
    e.mutable_login()->set_user_id("");
    EXPECT_TRUE(check(e));

    std::string tooLong(limits.maxFrameBytes + 1, '\0');
    EXPECT_TRUE(std::holds_alternative<DecodeError>(DecodeClientEnvelope(tooLong, limits)));
    // Two bytes are far below the frame limit, so here the content is refused, not the size.
    EXPECT_TRUE(std::holds_alternative<DecodeError>(DecodeClientEnvelope("\x0a\xff", limits)));
}

// Two rooms of two seats, traced by user: u1 and u3 fill "a", u2 and u4 fill "b", and u5 finds
// nothing until u1 leaves "a".
TEST(Lobby, SeatsAreReservedAndFreedAtomically) {
    Lobby lobby(2);
    // The lobby counts seats without a real Room, so a null one will do; the same null is passed
    // to Release and RemoveIfEmpty below.
    auto none = [] { return std::shared_ptr<Room>(); };
    RoomSettings two;
    two.maxPlayers = 2;
    EXPECT_TRUE(lobby.Create("v", "a", two, "u1", none).ok());
    // Only one of the two allowed rooms exists yet, so the refusal is about the name and not the
    // limit.
    EXPECT_EQ(lobby.Create("v", "a", two, "u2", none).error, wire::ROOM_EXISTS);
    EXPECT_TRUE(lobby.Create("v", "b", two, "u2", none).ok());
    EXPECT_EQ(lobby.Create("v", "c", two, "u3", none).error, wire::ROOM_LIMIT_REACHED);
    // Both rooms have one free seat; the one created first is chosen.
    EXPECT_EQ(lobby.JoinRandom("v", {}, 2, "u3").roomName, "a");
    EXPECT_EQ(lobby.JoinRandom("v", {}, 2, "u4").roomName, "b");
    EXPECT_EQ(lobby.JoinRandom("v", {}, 2, "u5").error, wire::NO_MATCH_FOUND);
    // Release returns whether the room is now empty. Here u3 is still seated, so the answer is
    // false.
    EXPECT_FALSE(lobby.Release("v", "a", "u1", nullptr));
    EXPECT_EQ(lobby.JoinRandom("v", {}, 2, "u5").roomName, "a");
    EXPECT_FALSE(lobby.RemoveIfEmpty("v", "a", nullptr));
    lobby.Release("v", "a", "u3", nullptr);
    // The last user out gets true, and only then does RemoveIfEmpty succeed.
    EXPECT_TRUE(lobby.Release("v", "a", "u5", nullptr));
    EXPECT_TRUE(lobby.RemoveIfEmpty("v", "a", nullptr));
    EXPECT_EQ(lobby.RoomCount(), 1u);
}

// A quantile is reported as the upper edge of its 10-microsecond bucket, so 55 reads as 60. Of the
// 100 samples the 99th is the 3 ms one, which falls in the bucket from 3000 and reads as 3010. The
// 5 s sample lies beyond the range and is reported as the ceiling of one second.
TEST(Metrics, LatencyQuantiles) {
    LatencyHistogram h;
    for (int i = 0; i < 98; ++i) h.Record(std::chrono::microseconds(55));
    h.Record(std::chrono::milliseconds(3));
    h.Record(std::chrono::seconds(5));
    EXPECT_EQ(h.QuantileMicros(0.5), 60);
    EXPECT_EQ(h.QuantileMicros(0.99), 3010);
    EXPECT_EQ(h.QuantileMicros(1.0), 1'000'000);
}

}  // namespace
}  // namespace quorlan::rooms
