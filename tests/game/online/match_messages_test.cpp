// The match messages' byte layouts, what a receiver refuses, and the chat text rules.

#include <gtest/gtest.h>

#include "game/online/MatchMessages.h"

namespace game {
namespace {

TEST(MatchMessages, PayloadsAreLaidOutByteForByte) {
    EXPECT_EQ(EncodeInt16(6), (Payload{0x06, 0x00}));
    EXPECT_EQ(EncodeInt16(12), (Payload{0x0C, 0x00}));
    // -2 in two's complement is 0xFFFE, and the low byte goes first, giving FE FF.
    EXPECT_EQ(EncodeInt16(-2), (Payload{0xFE, 0xFF}));
    EXPECT_EQ(EncodeInt32(0x01020304), (Payload{0x04, 0x03, 0x02, 0x01}));
    // Pawn and dice travel as ASCII digits, one byte each: 2 becomes 0x32 and 6 becomes 0x36.
    EXPECT_EQ(EncodePawnNumber(2, 6), (Payload{0x32, 0x36}));
    // 13 loses its second digit and arrives as pawn 1, so this layout carries only single-digit
    // values intact.
    EXPECT_EQ(EncodePawnNumber(13, 6), (Payload{'1', '6'})) << "first characters only";
    EXPECT_EQ(EncodeNumberOfPlayers(3), (Payload{0x03}));
    EXPECT_EQ(EncodeChatText("hi"), (Payload{0x68, 0x69}));
}

TEST(MatchMessages, DecodingReadsWhatEncodingWrites) {
    struct Case {
        MessageCode code;
        Payload payload;
        int first, second;
    };
    for (const Case& c :
         {Case{MessageCode::D, EncodeInt16(6), 6, 0},
          Case{MessageCode::ChatPresset, EncodeInt16(12), 12, 0},
          Case{MessageCode::AvatarId, EncodeInt32(-7), -7, 0},
          Case{MessageCode::PawnNumber, EncodePawnNumber(2, 6), 2, 6},
          Case{MessageCode::NumberOfPlayers, {3}, 3, 0}, Case{MessageCode::N, {}, 0, 0},
          Case{MessageCode::R, {}, 0, 0}, Case{MessageCode::Redo, {}, 0, 0}}) {
        // The decoder takes the raw byte from the wire, hence the cast back from the enum. Codes
        // without a payload must leave both numbers at 0.
        const auto m = DecodeMatchMessage(static_cast<std::uint8_t>(c.code), c.payload);
        ASSERT_TRUE(m) << static_cast<int>(c.code);
        EXPECT_EQ(m->code, c.code);
        EXPECT_EQ(m->first, c.first) << static_cast<int>(c.code);
        EXPECT_EQ(m->second, c.second) << static_cast<int>(c.code);
    }
    // Chat text lands in the text field, not in the two numbers, so it is checked outside the
    // table.
    const auto chat = DecodeMatchMessage(8, {0x68, 0x69});
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->text, "hi");
}

TEST(MatchMessages, ShortOrUnknownMessagesAreRefusedWithAReason) {
    struct Case {
        std::uint8_t code;
        Payload payload;
    };
    // Code 6 fails on a missing second digit and on either byte not being a digit. 255 comes with
    // two bytes, so it is refused for its code and not for being empty.
    for (const Case& c :
         {Case{0, {0x06}}, Case{2, {}}, Case{1, {1, 0, 0}}, Case{6, {0x32}}, Case{6, {0x32, 'x'}},
          Case{6, {'-', '6'}}, Case{7, {}}, Case{9, {}}, Case{255, {1, 2}}}) {
        // Declared inside the loop so that each case has to supply its own reason.
        std::string error;
        EXPECT_FALSE(DecodeMatchMessage(c.code, c.payload, &error)) << static_cast<int>(c.code);
        EXPECT_FALSE(error.empty()) << static_cast<int>(c.code);
    }
}

TEST(ChatText, ControlCharactersAndBadBytesGoAndLengthIsCapped) {
    // Only the control bytes go: ESC is dropped, but the printable "[31m" after it stays.
    EXPECT_EQ(CleanChatText("a\nb\tc\x1b[31m\x7f"), "abc[31m");
    // 0xC3 opens a two-byte sequence, but "(" cannot continue it, so the lead byte is dropped and
    // "(" is kept.
    EXPECT_EQ(CleanChatText("ok\xff\xc3(x"), "ok(x") << "malformed UTF-8 is dropped";
    EXPECT_EQ(CleanChatText("\xc0\xaf"), "") << "overlong forms are not text";
    EXPECT_EQ(CleanChatText("مرحبا 😀"), "مرحبا 😀");
    const std::string longText(100, 'x');
    EXPECT_EQ(CleanChatText(longText), std::string(kMaxChatCharacters, 'x'));
    std::string arabic;
    // This letter takes two bytes in UTF-8, so a cap counted in bytes would leave half the
    // expected size.
    for (int i = 0; i < 90; ++i) arabic += "ب";
    EXPECT_EQ(CleanChatText(arabic).size(), kMaxChatCharacters * 2) << "characters, not bytes";
    // The receiver cleans too.
    EXPECT_EQ(DecodeMatchMessage(8, {'h', 0x07, 'i'})->text, "hi");
}

TEST(ChatText, ShortTextsArePaddedToTheMiddle) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Each side gets (10 - characters) / 2 spaces, rounded down: "abc" gets 7 / 2 = 3 and ends up
    // 9 wide, while nine characters get none. The emoji counts as one character despite its four
    // bytes, so it gets 4.
    for (Case c :
         {Case{"hi", "    hi    "},
          Case{"",
               "     "
               "     "},
          Case{"abc", "   abc   "}, Case{"123456789", "123456789"}, Case{"12345678", " 12345678 "},
          Case{"0123456789", "0123456789"}, Case{"😀", "    😀    "}}) {
        EXPECT_EQ(PadChatText(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace game
