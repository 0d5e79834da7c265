#pragma once

// The prize split and the results ranking.
//
// Shares are computed with integer division first, so small prizes leave the lower ranks
// with nothing: 2 seats p / 0 / 0; 3 seats p/100*60, p/100*40, 0; 4 seats p/2, p/200*60,
// p/200*40. Ranks below the third get nothing.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/match/rules/MatchTypes.h"

namespace game::rules {

// The share of `rank` (1-based) in a match of `seats` seats.
int PrizeShare(int seats, int rank, int prize);

// The prize panel shown before play: one row per rank 1 to 3.
struct PrizeRow {
    bool visible = true;
    std::optional<int> amount;  // none: the label keeps its text
};
std::array<PrizeRow, 3> LoadPrizeInfo(int numberOfPlayers, int prize);

enum class ResultHeader { Win, Loose, GameOver, Draw };
// Two-seat matches other than pass-and-play say whether the local player won; every other
// match shows the neutral header. Without a local seat the neutral header is shown. A local
// seat that was drawn reads the draw header whatever the seat count.
ResultHeader ChooseResultHeader(int numberOfPlayers, GameType type,
                                std::optional<int> meWinPosition, int activeSeats,
                                bool meDrawn = false);

// One row of the results screen. Seats are turn-order positions.
struct ResultRow {
    int seat = 0;
    int rank = 0;             // 1-based
    int drawingPosition = 0;  // 0-based order among the shown rows
    bool winner = false;
    bool drawn = false;  // still playing when the match ended as a draw
    // The match ended for the local seat only (it had finished and left): the seats that
    // had not finished have no place yet. `playing` still plays on, `left` had left.
    bool playing = false;
    bool left = false;
    std::string rankLabel;   // "RANK 1"
    std::string prizeLabel;  // the coins the seat gets: its share, "0" for everyone else
};

struct Results {
    std::vector<int> loosers;  // after the seats still playing were appended
    std::vector<ResultRow> rows;
    std::vector<int> payments;  // shares paid to the local seat (also 0), in winner order
    // Whether the rows show a prize column: only a match played for a prize has one.
    bool showPrize = false;
    int refund = 0;  // the entry fee handed back to the local seat after a draw
    bool localDrawn = false;
    bool localWon = false;  // the local seat finished first: a drawn match is not won
};

// How a match ended that no pawn could ever move in again: every seat still playing is
// drawn and gets its entry fee back.
struct DrawnEnd {
    int entryFee = 0;
};

// Ranks the winners in finishing order, then the losers in list order (the seats that
// left, earliest first) followed by the active seats in neither list. A seat listed twice
// keeps its first place only, so the local player is never paid twice.
// After a draw the seats still playing (the active seats in neither list) come last, drawn:
// no rank of their own, no share, and the local seat among them is refunded its entry fee.
// Seats that finished before keep their ranks and shares.
// When the others play on (the local seat had finished and left the match before its end),
// only the winners so far are ranked and paid; every other seat is listed after them, the
// seats that left first, marked as left or still playing, with no share.
Results RankResults(int numberOfPlayers, std::span<const int> winners, std::span<const int> loosers,
                    int activeSeats, int prize, std::optional<int> me,
                    std::optional<DrawnEnd> draw = std::nullopt, bool othersPlayOn = false);

}  // namespace game::rules
