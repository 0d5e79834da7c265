/*
 * Converts match messages to and from their byte payloads and prepares chat text for sending and
 * display. The Encode functions and DecodeMatchMessage must agree on each layout, so a change to
 * one needs the same change in the other. Chat text goes through CleanChatText in both directions,
 * which applies the same limits to what is sent and what is received. PadChatText is a separate
 * display step.
 */
#include "game/online/MatchMessages.h"

#include "engine/core/Utf8.h"

namespace game {

namespace {

void Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

std::optional<int> Digit(std::uint8_t byte) {
    if (byte < '0' || byte > '9') return std::nullopt;
    return byte - '0';
}

// Only values 0 to 9 survive the trip whole: 12 is sent as '1'. A negative value yields '-', which
// Digit rejects on the receiving side.
char FirstDigit(int value) {
    return std::to_string(value).front();
}

std::size_t Utf16Length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::optional<char32_t> cp = engine::NextCodePoint(s, i);
        // Code points from 0x10000 up take a surrogate pair in UTF-16, hence two units.
        if (cp) units += *cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

}  // namespace

Payload EncodeInt16(int value) {
    // Keeps the low 16 bits: 300 (0x012C) is sent as 2C 01, and -1 as FF FF.
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
}

Payload EncodeInt32(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
            static_cast<std::uint8_t>((v >> 16) & 0xFF), static_cast<std::uint8_t>(v >> 24)};
}

Payload EncodePawnNumber(int pawnNumber, int diceNumber) {
    return {static_cast<std::uint8_t>(FirstDigit(pawnNumber)),
            static_cast<std::uint8_t>(FirstDigit(diceNumber))};
}

Payload EncodeNumberOfPlayers(int number) {
    return {static_cast<std::uint8_t>(number)};
}

Payload EncodeChatText(std::string_view text) {
    const std::string clean = CleanChatText(text);
    return Payload(clean.begin(), clean.end());
}

std::optional<MatchMessage> DecodeMatchMessage(std::uint8_t code, const Payload& payload,
                                               std::string* error) {
    // One upper bound is enough because the codes run without gaps from 0. A code added after
    // ChatMessage needs this bound moved, or it is rejected as unknown.
    if (code > static_cast<std::uint8_t>(MessageCode::ChatMessage)) {
        Fail(error, "unknown code " + std::to_string(code));
        return std::nullopt;
    }
    MatchMessage m;
    m.code = static_cast<MessageCode>(code);
    // Checks a minimum only; extra bytes at the end are ignored.
    auto need = [&](std::size_t bytes) {
        if (payload.size() >= bytes) return true;
        Fail(error, "code " + std::to_string(code) + " needs " + std::to_string(bytes) +
                        " bytes, got " + std::to_string(payload.size()));
        return false;
    };
    switch (m.code) {
        case MessageCode::D:
        case MessageCode::ChatPresset:
            if (!need(2)) return std::nullopt;
            // The step through int16_t restores the sign, so FF FF reads as -1 and not 65535.
            m.first = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(payload[0] | (payload[1] << 8)));
            break;
        case MessageCode::AvatarId:
            if (!need(4)) return std::nullopt;
            // Each byte is widened to unsigned before shifting, so the top byte does not shift
            // into the sign bit of an int. The outer cast then brings back negative values.
            m.first = static_cast<std::int32_t>(static_cast<std::uint32_t>(payload[0]) |
                                                (static_cast<std::uint32_t>(payload[1]) << 8) |
                                                (static_cast<std::uint32_t>(payload[2]) << 16) |
                                                (static_cast<std::uint32_t>(payload[3]) << 24));
            break;
        case MessageCode::PawnNumber: {
            if (!need(2)) return std::nullopt;
            const std::optional<int> pawn = Digit(payload[0]);
            const std::optional<int> dice = Digit(payload[1]);
            if (!pawn || !dice) {
                Fail(error, "pawn number bytes are not decimal digits");
                return std::nullopt;
            }
            m.first = *pawn;
            m.second = *dice;
            break;
        }
        case MessageCode::NumberOfPlayers:
            if (!need(1)) return std::nullopt;
            m.first = payload[0];
            break;
        case MessageCode::ChatMessage:
            // Cleaned again on arrival, since the bytes may not have been cleaned by the sender.
            // An empty payload is accepted and gives empty text.
            m.text = CleanChatText(std::string(payload.begin(), payload.end()));
            break;
        case MessageCode::N:
        case MessageCode::R:
        case MessageCode::Redo:
            break;
    }
    return m;
}

std::string CleanChatText(std::string_view text) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size() && characters < kMaxChatCharacters;) {
        const std::size_t start = i;
        const std::optional<char32_t> cp = engine::NextCodePoint(text, i);
        // Skipped sequences do not count towards the character limit. The loop relies on
        // NextCodePoint moving i forward even when it returns nothing.
        if (!cp || engine::IsControlCharacter(*cp)) continue;
        out.append(text.substr(start, i - start));
        ++characters;
    }
    return out;
}

std::string PadChatText(const std::string& text) {
    const std::size_t length = Utf16Length(text);
    // The first test also protects the unsigned subtraction from wrapping. Length 9 is left alone,
    // 7 gets one space on each side, and 4 gets three.
    if (length >= 10 || 10 - length <= 1) return text;
    const std::string pad((10 - length) / 2, ' ');
    return pad + text + pad;
}

}  // namespace game
