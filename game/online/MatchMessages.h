#pragma once

// The match messages that keep the phones of an online match in step: one-byte codes with
// small payloads, raised as room events. Encoding and decoding are plain functions, so the
// byte layouts are checked without a room service.
//
// Integers are little-endian. `PawnNumber` carries two ASCII digits: the first character of
// the pawn number and of the dice value written in decimal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game {

enum class MessageCode : std::uint8_t {
    D = 0,
    AvatarId = 1,
    ChatPresset = 2,
    N = 3,
    R = 4,
    Redo = 5,
    PawnNumber = 6,
    NumberOfPlayers = 7,
    ChatMessage = 8,
};

using Payload = std::vector<std::uint8_t>;

// Typed text sent to other players is at most this many characters (code points).
inline constexpr std::size_t kMaxChatCharacters = 80;

Payload EncodeInt16(int value);
Payload EncodeInt32(std::int32_t value);
Payload EncodePawnNumber(int pawnNumber, int diceNumber);
Payload EncodeNumberOfPlayers(int number);
Payload EncodeChatText(std::string_view text);

// A message read off the wire. `first` is the dice value, preset index, avatar index,
// pawn number or number of players; `second` the dice value of a `PawnNumber`.
struct MatchMessage {
    MessageCode code = MessageCode::N;
    int first = 0;
    int second = 0;
    std::string text;
};

// The message of an event, or nothing (with `error` set) when the code is unknown or the
// payload does not fit its code.
std::optional<MatchMessage> DecodeMatchMessage(std::uint8_t code, const Payload& payload,
                                               std::string* error = nullptr);

// Typed chat text as it may travel and be shown: valid UTF-8 (bad sequences dropped), no
// control characters, at most kMaxChatCharacters characters.
std::string CleanChatText(std::string_view text);

// The typed text a chat bubble shows: shorter than 10 characters (UTF-16 units) and more
// than one short, it gets (10 - length) / 2 spaces on each side.
std::string PadChatText(const std::string& text);

}  // namespace game
