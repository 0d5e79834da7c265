/*
 * Turns a match record, one JSON object per line, into the timed messages the seats would have
 * sent. A single pass checks each line it reads and appends zero, one or two messages, so the
 * output follows the order of the record. The start line must come first because it sets the seat
 * count that later seats are checked against. A set of seats that have rolled links a roll to the
 * pass that closes its turn. The first bad line discards everything gathered so far.
 */
#include "tools/sim/MessageScript.h"

#include <nlohmann/json.hpp>

#include <set>

namespace sim {

namespace {

// The dice tumbles this long between the roll and the value (LudoDice::RollDice).
constexpr double kRollSeconds = 0.8;

// Lets a refusal be a single return statement; the text is dropped when the caller gave no place
// for it.
std::optional<std::vector<ScriptedMessage>> Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<ScriptedMessage>> MessagesOfRecord(std::istream& record,
                                                             std::string* error) {
    std::vector<ScriptedMessage> out;
    int seats = 0;
    bool ended = false;
    // Seats that rolled since their turn began: only they send the end of their turn.
    std::set<int> rolled;
    std::string line;
    int number = 0;
    while (std::getline(record, line)) {
        ++number;
        if (line.empty()) continue;
        // With exceptions turned off, malformed text comes back as a discarded value, which the
        // next check refuses with its line number.
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        const std::string where = "line " + std::to_string(number);
        // The order of these tests matters: `j` is const, and indexing a const object by a key it
        // lacks is undefined, so `contains` has to come before `j["ev"]`.
        if (j.is_discarded() || !j.is_object() || !j.contains("ev") || !j["ev"].is_string())
            return Fail(error, where + " is not a record line");
        const std::string ev = j["ev"];
        if (ev == "start") {
            if (!j.contains("seats") || !j["seats"].is_array() || j["seats"].size() < 2 ||
                j["seats"].size() > 4)
                return Fail(error, where + ": the start has no seats of a match");
            seats = static_cast<int>(j["seats"].size());
            out.push_back(
                {0, 0, game::MessageCode::NumberOfPlayers, game::EncodeNumberOfPlayers(seats)});
            continue;
        }
        // A seat count of 0 doubles as the mark that no start has been read.
        if (seats == 0) return Fail(error, where + " comes before the start");
        if (ended) break;
        if (ev == "end") {
            ended = true;
            continue;
        }
        if (ev == "capture" || ev == "left") continue;
        // The defaults lie outside the valid ranges, so a missing field is refused by the same
        // check as a bad one.
        const double t = j.value("t", -1.0);
        const int seat = j.value("seat", -1);
        if (t < 0 || seat < 0 || seat >= seats)
            return Fail(error, where + ": no time or a seat outside the match");
        if (ev == "roll") {
            const int value = j.value("value", 0);
            if (value < 1 || value > 6) return Fail(error, where + ": not a dice face");
            rolled.insert(seat);
            // Clamped so that a roll at 0.5 s gives an R at 0 and not at -0.3.
            out.push_back({std::max(0.0, t - kRollSeconds), seat, game::MessageCode::R, {}});
            out.push_back({t, seat, game::MessageCode::D, game::EncodeInt16(value)});
        } else if (ev == "unlock" || ev == "move") {
            const int pawn = j.value("pawn", -1);
            // An unlock line needs no value of its own: leaving the yard takes a 6.
            const int value = ev == "unlock" ? 6 : j.value("value", 0);
            if (pawn < 0 || pawn > 3 || value < 1 || value > 6)
                return Fail(error, where + ": no pawn or value of a move");
            // Pawns are numbered 1 to 4 on the wire, in the seat's pawn order.
            out.push_back(
                {t, seat, game::MessageCode::PawnNumber, game::EncodePawnNumber(pawn + 1, value)});
        } else if (ev == "pass") {
            // The erase both asks whether the seat rolled and clears the mark, so a later turn
            // without a roll sends nothing.
            if (rolled.erase(seat) > 0) out.push_back({t, seat, game::MessageCode::N, {}});
        } else {
            return Fail(error, where + ": unknown event " + ev);
        }
    }
    // A record cut short, or an empty one, ends up here.
    if (!ended) return Fail(error, "the record has no end");
    return out;
}

}  // namespace sim
