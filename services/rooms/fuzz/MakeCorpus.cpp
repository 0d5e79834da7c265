// Writes the seed corpus of the envelope fuzz target: one valid ClientEnvelope of every body
// type (and a few variants) per file, so the fuzzer starts from frames that reach deep into
// the checks instead of from random bytes. Each envelope is checked before it is written.
//
//   quorlan-rooms-fuzz-corpus <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "services/rooms/Envelope.h"

namespace {

namespace wire = quorlan::rooms::wire;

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

std::vector<std::pair<std::string, wire::ClientEnvelope>> Seeds() {
    std::vector<std::pair<std::string, wire::ClientEnvelope>> seeds;
    auto add = [&seeds](const char* name) -> wire::ClientEnvelope& {
        return seeds.emplace_back(name, wire::ClientEnvelope{}).second;
    };
    {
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
        e.mutable_raise_event()->set_payload(std::string("\x02\x05\x00\x01\x03\xff", 6));
        e.mutable_raise_event()->set_reliable(true);
    }
    {
        auto& e = add("raise_event_unreliable");
        e.mutable_raise_event()->set_code(255);
        e.mutable_raise_event()->set_payload("0123456789");
    }
    add("ping").mutable_ping()->set_nonce(0x0123456789abcdefULL);
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const quorlan::rooms::Limits limits;
    for (const auto& [name, envelope] : Seeds()) {
        if (auto error = quorlan::rooms::CheckClientEnvelope(envelope, limits)) {
            std::fprintf(stderr, "seed %s is not valid: %s\n", name.c_str(), error->c_str());
            return 1;
        }
        // Deterministic: map entries in key order, so a regenerated corpus is the same bytes.
        std::string bytes;
        {
            google::protobuf::io::StringOutputStream stream(&bytes);
            google::protobuf::io::CodedOutputStream coded(&stream);
            coded.SetSerializationDeterministic(true);
            envelope.SerializeToCodedStream(&coded);
        }
        std::ofstream out(folder / (name + ".bin"), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / (name + ".bin")).string().c_str());
            return 1;
        }
    }
    return 0;
}
