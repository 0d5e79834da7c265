/*
 * Parses one binary frame into a protobuf envelope and holds it to size and range limits before
 * handing it on. The frame length is checked first, then the bytes are parsed, then the rules for
 * whichever body is set are applied. The small checkers return nullopt for a pass or the text of
 * the broken rule, and callers pass that text straight up, so checking stops at the first failure.
 * Nothing here keeps state between calls.
 */
#include "services/rooms/Envelope.h"

namespace quorlan::rooms {
namespace {

using Error = std::optional<std::string>;
using PropertyMap = google::protobuf::Map<std::string, wire::PropertyValue>;

// Lengths count bytes, not characters, so a 64-byte limit admits fewer than 64 characters once the
// text is not plain ASCII. A text exactly at the limit passes.
Error CheckText(const std::string& text, std::size_t maxBytes, const char* what, bool allowEmpty) {
    if (!allowEmpty && text.empty()) return std::string(what) + " is empty";
    if (text.size() > maxBytes) {
        return std::string(what) + " is longer than " + std::to_string(maxBytes) + " bytes";
    }
    return std::nullopt;
}

Error CheckProperties(const PropertyMap& properties, const char* what) {
    if (properties.size() > kMaxProperties) {
        return std::string(what) + " has more than " + std::to_string(kMaxProperties) + " keys";
    }
    for (const auto& [key, value] : properties) {
        if (auto e = CheckText(key, kMaxKey, "property key", false)) return e;
        // Protobuf has no 8-bit integer type, so the value arrives in a wider field and the range
        // has to be enforced here: 255 passes, 256 is refused.
        if (value.value_case() == wire::PropertyValue::kU8 && value.u8() > 255) {
            return "property \"" + key + "\" is not an 8-bit value";
        }
        // Text may be empty but not long. A value with no kind set passes as well;
        // SettingsFromOptions later leaves such a key out of the lobby properties.
        if (value.value_case() == wire::PropertyValue::kText) {
            if (auto e = CheckText(value.text(), kMaxText, "property text", true)) return e;
        }
    }
    return std::nullopt;
}

Error CheckOptions(const wire::RoomOptions& options, const Limits& limits) {
    // A max_players of 0 passes, because SettingsFromOptions replaces it with the default.
    if (options.max_players() > limits.maxPlayers) {
        return "max_players is above " + std::to_string(limits.maxPlayers);
    }
    if (auto e = CheckProperties(options.custom_properties(), "room properties")) return e;
    if (static_cast<std::size_t>(options.lobby_properties_size()) > kMaxLobbyKeys) {
        return "more than " + std::to_string(kMaxLobbyKeys) + " lobby properties";
    }
    // A key listed here need not exist among the custom properties. That is not an error:
    // SettingsFromOptions skips it.
    for (const auto& key : options.lobby_properties()) {
        if (auto e = CheckText(key, kMaxKey, "lobby property key", false)) return e;
    }
    return std::nullopt;
}

Error CheckRoomName(const std::string& name) {
    return CheckText(name, kMaxRoomName, "room name", false);
}

}  // namespace

// Kinds are compared before contents, so a u8 of 1 and an i32 of 1 differ, and the accessors below
// read the member that is really set. Two unset values count as equal.
bool SameValue(const wire::PropertyValue& a, const wire::PropertyValue& b) {
    if (a.value_case() != b.value_case()) return false;
    switch (a.value_case()) {
        case wire::PropertyValue::kU8:
            return a.u8() == b.u8();
        case wire::PropertyValue::kI32:
            return a.i32() == b.i32();
        case wire::PropertyValue::kText:
            return a.text() == b.text();
        case wire::PropertyValue::kFlag:
            return a.flag() == b.flag();
        case wire::PropertyValue::VALUE_NOT_SET:
            return true;
    }
    return false;
}

std::optional<std::string> CheckClientEnvelope(const wire::ClientEnvelope& envelope,
                                               const Limits& limits) {
    using E = wire::ClientEnvelope;
    switch (envelope.body_case()) {
        case E::kLogin: {
            const auto& login = envelope.login();
            if (auto e = CheckText(login.game_version(), kMaxShortText, "game version", true)) {
                return e;
            }
            if (auto e = CheckText(login.auth_type(), kMaxShortText, "auth type", true)) return e;
            // Unlike the version, auth type and region, the user id must be present.
            if (auto e = CheckText(login.user_id(), kMaxUserId, "user id", false)) return e;
            if (auto e = CheckText(login.region(), kMaxShortText, "region", true)) return e;
            if (static_cast<std::size_t>(login.auth_parameters_size()) > kMaxAuthParameters) {
                return "too many auth parameters";
            }
            for (const auto& [key, value] : login.auth_parameters()) {
                if (auto e = CheckText(key, kMaxKey, "auth parameter name", false)) return e;
                if (auto e = CheckText(value, kMaxAuthValue, "auth parameter", true)) return e;
            }
            return std::nullopt;
        }
        case E::kSetNickname:
            return CheckText(envelope.set_nickname().nickname(), kMaxNickname, "nickname", true);
        case E::kSetPlayerProperties:
            return CheckProperties(envelope.set_player_properties().properties(),
                                   "player properties");
        case E::kCreateRoom:
            if (auto e = CheckRoomName(envelope.create_room().name())) return e;
            return CheckOptions(envelope.create_room().options(), limits);
        case E::kJoinRoom:
            return CheckRoomName(envelope.join_room().name());
        case E::kJoinOrCreateRoom:
            if (auto e = CheckRoomName(envelope.join_or_create_room().name())) return e;
            return CheckOptions(envelope.join_or_create_room().options(), limits);
        case E::kJoinRandomRoom:
            // As with room options, 0 passes; Lobby::JoinRandom takes it to mean a room of any
            // size.
            if (envelope.join_random_room().max_players() > limits.maxPlayers) {
                return "max_players is above " + std::to_string(limits.maxPlayers);
            }
            return CheckProperties(envelope.join_random_room().expected_properties(),
                                   "expected properties");
        case E::kLeaveRoom:
            return std::nullopt;
        case E::kRaiseEvent:
            if (envelope.raise_event().code() > 255) return "event code is above 255";
            if (envelope.raise_event().payload().size() > limits.maxEventPayload) {
                return "event payload is longer than " + std::to_string(limits.maxEventPayload) +
                       " bytes";
            }
            return std::nullopt;
        case E::kPing:
            return std::nullopt;
        // A body added by a newer schema also ends up here, since protobuf keeps it as an unknown
        // field and leaves the case unset.
        case E::BODY_NOT_SET:
            return "envelope has no body";
    }
    return "envelope has an unknown body";
}

std::variant<wire::ClientEnvelope, DecodeError> DecodeClientEnvelope(std::string_view frame,
                                                                     const Limits& limits) {
    // This comes before parsing, so an oversized frame costs no parsing work. ParseFromArray takes
    // its length as an int, so the cast below relies on maxFrameBytes fitting in one.
    if (frame.size() > limits.maxFrameBytes) {
        return DecodeError{"frame is longer than " + std::to_string(limits.maxFrameBytes) +
                           " bytes"};
    }
    wire::ClientEnvelope envelope;
    if (!envelope.ParseFromArray(frame.data(), static_cast<int>(frame.size()))) {
        return DecodeError{"frame is not a client envelope"};
    }
    if (auto error = CheckClientEnvelope(envelope, limits)) return DecodeError{*error};
    return envelope;
}

}  // namespace quorlan::rooms
