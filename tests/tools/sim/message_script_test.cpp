// The match messages read from a match record: which seat sends what, when, and that a
// record that is not one is refused rather than half replayed.

#include <gtest/gtest.h>

#include <sstream>

#include "tools/sim/MessageScript.h"
#include "tools/sim/Simulator.h"

namespace {

using game::MessageCode;
using sim::ScriptedMessage;

// Three seats make the encoded player count 3 and put seats 0 to 2 in range. There is no newline
// at the end, so a test must add one before the next event.
constexpr const char* kStart =
    R"({"ev":"start","mode":"Classic","prize":100,"seats":[{"seat":0},{"seat":1},{"seat":2}],"seed":1})";

// Wraps the text in a stream because the reader takes a std::istream, and passes `error` on
// unchanged, null included.
std::optional<std::vector<ScriptedMessage>> Read(const std::string& lines,
                                                 std::string* error = nullptr) {
    std::istringstream in(lines);
    return sim::MessagesOfRecord(in, error);
}

TEST(MessageScript, EachRecordedActionIsTheSendersMessage) {
    // Seat 2 has finished: the turn passes over it on every phone alone, unsent. What
    // follows the end was not played.
    const std::string record = std::string(kStart) + "\n" +
                               R"({"ev":"roll","seat":0,"t":3.8,"value":6}
{"ev":"unlock","seat":0,"pawn":2,"t":4.4}
{"ev":"roll","seat":0,"t":6.0,"value":4}
{"ev":"move","seat":0,"pawn":2,"t":6.3,"value":4}
{"ev":"capture","seat":0,"pawn":2,"t":7.1,"victim_seat":1,"victim_pawn":0}
{"ev":"pass","seat":0,"t":7.4}
{"ev":"pass","seat":2,"t":7.7}
{"ev":"roll","seat":1,"t":9.0,"value":2}
{"ev":"pass","seat":1,"t":9.3}
{"ev":"end","ranking":[0,1,2],"shares":[100,0,0],"t":9.5}
{"ev":"roll","seat":0,"t":11.0,"value":1}
)";
    // A roll becomes two messages: the value drawn at 3.8 gives R at 3.8 - 0.8 = 3.0 and D at 3.8,
    // with 6 as the two bytes {6, 0}, low byte first. The unlock of pawn 2 carries the characters
    // '3' and '6': the pawn counted from 1, and the six that frees it. The capture, the pass of
    // seat 2, which rolled nothing, and the roll after the end leave no entry.
    const std::vector<ScriptedMessage> expected = {
        {0, 0, MessageCode::NumberOfPlayers, {3}},
        {3.0, 0, MessageCode::R, {}},
        {3.8, 0, MessageCode::D, {6, 0}},
        {4.4, 0, MessageCode::PawnNumber, {'3', '6'}},
        {5.2, 0, MessageCode::R, {}},
        {6.0, 0, MessageCode::D, {4, 0}},
        {6.3, 0, MessageCode::PawnNumber, {'3', '4'}},
        {7.4, 0, MessageCode::N, {}},
        {8.2, 1, MessageCode::R, {}},
        {9.0, 1, MessageCode::D, {2, 0}},
        {9.3, 1, MessageCode::N, {}},
    };
    std::string error;
    const auto got = Read(record, &error);
    ASSERT_TRUE(got) << error;
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(got->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Times are compared with a tolerance because subtracting 0.8 in floating point need not
        // give exactly the decimal written above.
        EXPECT_NEAR((*got)[i].t, expected[i].t, 1e-9);
        EXPECT_EQ((*got)[i].seat, expected[i].seat);
        EXPECT_EQ((*got)[i].code, expected[i].code);
        EXPECT_EQ((*got)[i].payload, expected[i].payload);
    }
}

// Apart from the empty record and the one without an end, the cases close with a valid end line,
// so a refusal comes from the fault named and not from a missing end. The values sit just past
// their limits: seat 3 of three seats, face 7, pawn 4 where 0 to 3 exist.
TEST(MessageScript, RefusesWhatIsNotAWholeRecord) {
    const std::string start = std::string(kStart) + "\n";
    const std::string end = R"({"ev":"end","ranking":[0,1,2],"shares":[100,0,0],"t":9})";
    const struct {
        const char* name;
        std::string record;
    } cases[] = {
        {"empty", ""},
        {"no end", start + R"({"ev":"roll","seat":0,"t":1,"value":3})"},
        {"no start", R"({"ev":"roll","seat":0,"t":1,"value":3})"
                     "\n" +
                         end},
        {"not JSON", start + "{\"ev\":\"roll\",\n" + end},
        {"seat outside the match", start +
                                       R"({"ev":"roll","seat":3,"t":1,"value":3})"
                                       "\n" +
                                       end},
        {"not a dice face", start +
                                R"({"ev":"roll","seat":0,"t":1,"value":7})"
                                "\n" +
                                end},
        {"pawn outside the seat", start +
                                      R"({"ev":"move","seat":0,"pawn":4,"t":1,"value":2})"
                                      "\n" +
                                      end},
        {"unknown event", start +
                              R"({"ev":"teleport","seat":0,"t":1})"
                              "\n" +
                              end},
        {"start without seats", R"({"ev":"start","seats":[]})"
                                "\n" +
                                    end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(Read(c.record, &error));
        EXPECT_FALSE(error.empty());
    }
}

// Checks the reader against the simulator's own totals rather than a hand-written list, for two,
// three and four seats. The fixed seed keeps a failure repeatable.
TEST(MessageScript, AWholeSimulatedMatchSendsOneMessagePerActionInTurnOrder) {
    for (int seats = 2; seats <= 4; ++seats) {
        SCOPED_TRACE(seats);
        sim::MatchSettings settings;
        settings.seed = 7;
        settings.seats = seats;
        // One stream serves both sides: the match writes its record into it, and the reader then
        // takes it from the beginning.
        std::stringstream record;
        const sim::MatchOutcome o = sim::PlayMatch(settings, &record);
        ASSERT_TRUE(o.ended);
        std::string error;
        const auto script = sim::MessagesOfRecord(record, &error);
        ASSERT_TRUE(script) << error;
        int rolls = 0;
        int dice = 0;
        int moves = 0;
        int passes = 0;
        int turnOf = -1;  // the seat whose turn is under way, -1 between turns
        // Starts at 1 because entry 0 is the NumberOfPlayers message, which belongs to no turn,
        // and because the time check looks back one entry.
        for (std::size_t i = 1; i < script->size(); ++i) {
            const ScriptedMessage& m = (*script)[i];
            // An R is stamped 0.8 s before its value, so it may lie up to that much before the
            // message ahead of it; the 1.0 s of slack covers this.
            ASSERT_GE(m.t, (*script)[i - 1].t - 1.0) << i;  // only an R precedes its D time
            // The first message after an N decides whose turn it is; until the next N, the others
            // must come from the same seat.
            if (turnOf < 0) turnOf = m.seat;
            ASSERT_EQ(m.seat, turnOf) << "a seat sent out of its turn at " << i;
            rolls += m.code == MessageCode::R;
            dice += m.code == MessageCode::D;
            moves += m.code == MessageCode::PawnNumber;
            if (m.code == MessageCode::N) {
                ++passes;
                turnOf = -1;
            }
        }
        EXPECT_EQ(rolls, o.rolls);
        EXPECT_EQ(dice, o.rolls);
        EXPECT_EQ(moves, o.moves);
        // An upper bound and not an equality, because a pass by a seat that rolled nothing in its
        // turn produces no N.
        EXPECT_LE(passes, o.turns);
        EXPECT_GT(passes, 0);
    }
}

}  // namespace
