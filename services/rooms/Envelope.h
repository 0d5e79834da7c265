#pragma once

// Turns one WebSocket frame from a client into a checked envelope. Everything the rest of
// the service reads from a client has passed these checks: sizes, ranges and required fields.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "rooms.pb.h"
#include "services/rooms/Config.h"

namespace quorlan::rooms {

namespace wire = ::quorlan::rooms::v1;

inline constexpr std::size_t kMaxNickname = 64;
inline constexpr std::size_t kMaxRoomName = 64;
inline constexpr std::size_t kMaxUserId = 128;
inline constexpr std::size_t kMaxKey = 32;
inline constexpr std::size_t kMaxText = 256;
inline constexpr std::size_t kMaxProperties = 32;
inline constexpr std::size_t kMaxLobbyKeys = 8;
inline constexpr std::size_t kMaxAuthParameters = 8;
inline constexpr std::size_t kMaxAuthValue = 512;
inline constexpr std::size_t kMaxShortText = 32;  // game version, region, auth type

struct DecodeError {
    std::string reason;
};

// Parses and checks a binary frame. The error says which rule the frame broke.
std::variant<wire::ClientEnvelope, DecodeError> DecodeClientEnvelope(std::string_view frame,
                                                                     const Limits& limits);

// The checks alone, for an envelope built in memory.
std::optional<std::string> CheckClientEnvelope(const wire::ClientEnvelope& envelope,
                                               const Limits& limits);

// Equality of two property values: same type and same value.
bool SameValue(const wire::PropertyValue& a, const wire::PropertyValue& b);

}  // namespace quorlan::rooms
