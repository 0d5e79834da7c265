// Writes the seed corpus of the envelope fuzz target: one valid ClientEnvelope of every body
// type (and a few variants) per file, so the fuzzer starts from frames that reach deep into
// the checks instead of from random bytes. Each envelope is checked before it is written.
// With a second folder it also writes the session target's seeds: whole client byte streams
// (HTTP upgrade, masked WebSocket frames carrying those envelopes, control frames), each
// followed by the eight bytes that choose where the stream is cut.
//
//   quorlan-rooms-fuzz-corpus <envelope folder> [<session folder>]

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "services/rooms/Envelope.h"
#include "services/rooms/Ticket.h"
#include "services/rooms/fuzz/FuzzServer.h"

namespace {

namespace wire = quorlan::rooms::wire;

// Protobuf has no 8-bit integer, so the value travels as a wider one and nothing here narrows it.
// Pass only values that fit a byte.
wire::PropertyValue U8(std::uint32_t v) {
    wire::PropertyValue p;
    p.set_u8(v);
    return p;
}

wire::PropertyValue I32(std::int32_t v) {
    wire::PropertyValue p;
    p.set_i32(v);
    return p;
}

wire::PropertyValue Text(const std::string& v) {
    wire::PropertyValue p;
    p.set_text(v);
    return p;
}

wire::PropertyValue Flag(bool v) {
    wire::PropertyValue p;
    p.set_flag(v);
    return p;
}

// These options are tied to the join_random_room seed. It asks for gameMode 1 and four seats, so
// gameMode must stay among the lobby properties and the maximum must stay 4 for a visible room
// made here to match. FuzzConfig also caps rooms at 4 players.
wire::RoomOptions GameOptions(bool visible) {
    wire::RoomOptions o;
    o.set_is_visible(visible);
    o.set_is_open(true);
    o.set_max_players(4);
    (*o.mutable_custom_properties())["gameMode"] = I32(1);
    (*o.mutable_custom_properties())["stake"] = I32(500);
    o.add_lobby_properties("gameMode");
    o.set_publish_user_id(true);
    return o;
}

// The names become file names, and SessionSeeds looks its frames up by them. The ping must stay
// last, because SessionSeeds takes the back of this list for its fragmented message.
std::vector<std::pair<std::string, wire::ClientEnvelope>> Seeds() {
    std::vector<std::pair<std::string, wire::ClientEnvelope>> seeds;
    // The reference points into the vector, and the next add may reallocate it, so each envelope
    // is filled in completely before another one is added.
    auto add = [&seeds](const char* name) -> wire::ClientEnvelope& {
        return seeds.emplace_back(name, wire::ClientEnvelope{}).second;
    };
    {
        // The ticket here is plain filler with no signature. CheckClientEnvelope is given no
        // secret and so cannot object to that, and the refused_login stream relies on it.
        auto& e = add("login");
        auto* login = e.mutable_login();
        login->set_game_version("1.2");
        login->set_auth_type("custom");
        login->set_user_id("1001");
        login->set_region("asia");
        (*login->mutable_auth_parameters())["UserId"] = "1001";
        (*login->mutable_auth_parameters())["Ticket"] = std::string(64, 'a');
    }
    add("set_nickname").mutable_set_nickname()->set_nickname("Player 1001");
    {
        auto& e = add("set_player_properties");
        auto& props = *e.mutable_set_player_properties()->mutable_properties();
        props["avatarID"] = I32(12);
        props["seat"] = U8(3);
        props["countryCode"] = Text("EG");
        props["ready"] = Flag(true);
        props["removed"] = wire::PropertyValue{};  // no value: removes the key
    }
    {
        auto& e = add("create_room");
        e.set_request_id(1);
        e.mutable_create_room()->set_name("4821973");
        *e.mutable_create_room()->mutable_options() = GameOptions(false);
    }
    {
        auto& e = add("join_room");
        e.set_request_id(2);
        e.mutable_join_room()->set_name("4821973");
    }
    {
        auto& e = add("join_or_create_room");
        e.set_request_id(3);
        e.mutable_join_or_create_room()->set_name("random-1");
        *e.mutable_join_or_create_room()->mutable_options() = GameOptions(true);
    }
    {
        auto& e = add("join_random_room");
        e.set_request_id(4);
        (*e.mutable_join_random_room()->mutable_expected_properties())["gameMode"] = I32(1);
        e.mutable_join_random_room()->set_max_players(4);
    }
    add("leave_room").mutable_leave_room()->set_become_inactive(true);
    {
        auto& e = add("raise_event_reliable");
        e.mutable_raise_event()->set_code(6);
        // The explicit length keeps the zero byte and what follows it. Built from the literal
        // alone, the string would end after 0x02 0x05, two bytes instead of six.
        e.mutable_raise_event()->set_payload(std::string("\x02\x05\x00\x01\x03\xff", 6));
        e.mutable_raise_event()->set_reliable(true);
    }
    {
        auto& e = add("raise_event_unreliable");
        e.mutable_raise_event()->set_code(255);
        e.mutable_raise_event()->set_payload("0123456789");
    }
    // The large nonce also keeps the message longer than the three bytes at which SessionSeeds
    // cuts it; substr would throw if it were shorter than that.
    add("ping").mutable_ping()->set_nonce(0x0123456789abcdefULL);
    return seeds;
}

// Deterministic: map entries in key order, so a regenerated corpus is the same bytes.
std::string Serialize(const wire::ClientEnvelope& envelope) {
    std::string bytes;
    // The stream enlarges the string ahead of what is written, so until Trim runs the string can
    // be longer than the message.
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    envelope.SerializeToCodedStream(&coded);
    // Gives back the unused tail while bytes is still to be returned. Waiting for the destructor
    // of coded would be too late if the return copies or moves the string first.
    coded.Trim();
    return bytes;
}

bool Write(const std::filesystem::path& file, const std::string& bytes) {
    // A failed open leaves the stream in a failed state that write does not clear, so the test
    // below also reports a missing folder. Truncating keeps the tail of a longer old seed out of
    // the new one.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
    return static_cast<bool>(out);
}

// A client frame: masked, as clients must send them, with a zero key so that the payload
// stands in the seed as it is.
std::string Frame(const std::string& payload, unsigned opcode = 0x2, bool fin = true) {
    std::string frame;
    // The top bit marks the last fragment and the low bits hold the opcode: a whole binary message
    // starts with 0x82, the first piece of a split one with 0x02.
    frame.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    const std::size_t n = payload.size();
    // Lengths up to 125 fit beside the mask bit. Longer ones put 126 there and the length in two
    // bytes, high byte first: 200 gives 0xFE 0x00 0xC8. The eight-byte form is not built, so a
    // payload may have at most 65535 bytes.
    if (n < 126) {
        frame.push_back(static_cast<char>(0x80 | n));
    } else {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>((n >> 8) & 0xff));
        frame.push_back(static_cast<char>(n & 0xff));
    }
    frame.append(4, '\0');
    return frame + payload;
}

// Without upgrade headers this stays an ordinary HTTP request. The blank line ends it, so a second
// request can follow directly, as in not_found.
std::string Get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The blank line at the end matters: the frames appended to this text are then the first bytes
// after the request, sent without waiting for the server's answer.
const std::string kUpgrade =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

std::vector<std::pair<std::string, std::string>> SessionSeeds(
    const std::vector<std::pair<std::string, wire::ClientEnvelope>>& envelopes) {
    // Looking up a name that Seeds does not have yields an empty string, not an error. A renamed
    // seed would silently drop its frame from the streams below, so change both places together.
    std::map<std::string, std::string> frame;
    for (const auto& [name, envelope] : envelopes) frame[name] = Frame(Serialize(envelope));
    namespace fz = quorlan::rooms::fuzz;
    // A login of its own, since the one from Seeds carries no signed ticket. Secret, time and game
    // version come from FuzzServer.h, which also configures the server, and the ticket is signed
    // for the same user id that the login names.
    wire::ClientEnvelope login;
    login.mutable_login()->set_game_version(fz::kGameVersion);
    login.mutable_login()->set_auth_type("custom");
    login.mutable_login()->set_user_id("1001");
    login.mutable_login()->set_region("asia");
    (*login.mutable_login()->mutable_auth_parameters())["UserId"] = "1001";
    (*login.mutable_login()->mutable_auth_parameters())["Ticket"] =
        quorlan::rooms::SignTicket(fz::kSecret, "1001", fz::kNow);
    const std::string in = kUpgrade + Frame(Serialize(login));
    // The close code 1000 comes first, high byte first (0x03 0xE8), then the reason. The literals
    // are separate because "\xe8bye" would read the b as another hex digit.
    const std::string closeFrame = Frame(std::string("\x03\xe8", 2) + "bye", 0x8);
    // Order within a stream is part of the seed. random searches before it creates a room, and
    // before_login leaves the login out. control_frames sends a ping and a pong, then one envelope
    // cut after three bytes: a binary frame without the final bit and a continuation frame with
    // it. A text frame and a close follow.
    return {
        {"login_ping", in + frame["ping"]},
        {"room_life", in + frame["set_nickname"] + frame["set_player_properties"] +
                          frame["create_room"] + frame["raise_event_reliable"] +
                          frame["raise_event_unreliable"] + frame["leave_room"] +
                          frame["join_or_create_room"] + frame["ping"] + closeFrame},
        {"random", in + frame["join_random_room"] + frame["join_or_create_room"] +
                       frame["raise_event_reliable"] + frame["set_player_properties"]},
        {"join_missing", in + frame["join_room"] + frame["ping"]},
        {"refused_login", kUpgrade + frame["login"] + frame["ping"]},
        {"before_login", kUpgrade + frame["create_room"]},
        {"control_frames", in + Frame("hi", 0x9) + Frame("", 0xA) +
                               Frame(Serialize(envelopes.back().second).substr(0, 3), 0x2, false) +
                               Frame(Serialize(envelopes.back().second).substr(3), 0x0) +
                               Frame("text", 0x1) + closeFrame},
        {"healthz", Get("/healthz")},
        {"metrics", Get("/metrics")},
        {"not_found", Get("/nothing") + Get("/healthz")},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <envelope folder> [<session folder>]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // These are the default limits, not the ones FuzzConfig sets. A new seed meant for the session
    // streams has to fit those too, such as 256 bytes of event payload.
    const quorlan::rooms::Limits limits;
    const auto seeds = Seeds();
    for (const auto& [name, envelope] : seeds) {
        // A returned value is the reason for refusal. The run stops at the first bad seed, leaving
        // the files already written in place.
        if (auto error = quorlan::rooms::CheckClientEnvelope(envelope, limits)) {
            std::fprintf(stderr, "seed %s is not valid: %s\n", name.c_str(), error->c_str());
            return 1;
        }
        if (!Write(folder / (name + ".bin"), Serialize(envelope))) return 1;
    }
    if (argc == 3) {
        const std::filesystem::path sessions = argv[2];
        std::filesystem::create_directories(sessions);
        // A fixed start and a fixed step give each stream its own cut bytes, the same on every
        // run. Unsigned overflow just wraps. Inserting a stream changes the bytes of those after
        // it.
        std::uint64_t cuts = 0x5eed;
        for (const auto& [name, stream] : SessionSeeds(seeds)) {
            cuts = cuts * 6364136223846793005ULL + 1442695040888963407ULL;
            std::string bytes = stream;
            // Appends eight bytes, highest first. The counter must be signed, since the loop ends
            // when it reaches -8.
            for (int shift = 56; shift >= 0; shift -= 8) {
                bytes.push_back(static_cast<char>((cuts >> shift) & 0xff));
            }
            if (!Write(sessions / name, bytes)) return 1;
        }
    }
    return 0;
}
