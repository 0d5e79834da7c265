/*
 * Splits a match's prize by rank and turns the finishing order into rows for the results screen.
 * RankResults merges the winner and loser lists into one order without repeats, then asks
 * PrizeShare for each winner's amount. LoadPrizeInfo works out the amounts for the panel shown
 * before play with its own formulas, so a change to the split has to be made in both places.
 * ChooseResultHeader stands apart and only picks the headline. Everything passes through arguments
 * and return values; no state is shared.
 */
#include "game/match/rules/Prize.h"

#include <algorithm>

namespace game::rules {

// Dividing before multiplying rounds the prize down to whole hundreds with three seats. A prize of
// 250 gives 2 * 60 = 120 and 2 * 40 = 80, and the remaining 50 goes to nobody.
int PrizeShare(int seats, int rank, int prize) {
    switch (seats) {
        case 2:
            return rank == 1 ? prize : 0;
        case 3:
            if (rank == 1) return prize / 100 * 60;
            if (rank == 2) return prize / 100 * 40;
            return 0;
        case 4:
            if (rank == 1) return prize / 2;
            if (rank == 2) return prize / 200 * 60;
            if (rank == 3) return prize / 200 * 40;
            return 0;
        default:
            return 0;
    }
}

std::array<PrizeRow, 3> LoadPrizeInfo(int numberOfPlayers, int prize) {
    std::array<PrizeRow, 3> rows{};
    switch (numberOfPlayers) {
        case 4:
            rows[0].amount = prize / 2;
            // Halving and then dividing by 100 matches PrizeShare's division by 200: a prize of
            // 500 becomes 250, then 2, then 120 here and 80 for the third row.
            rows[1].amount = (prize / 2) / 100 * 60;
            rows[2].amount = (prize / 2) / 100 * 40;
            break;
        case 3:
            rows[2].visible = false;
            rows[0].amount = prize / 100 * 60;
            rows[1].amount = prize / 100 * 40;
            break;
        case 2:
            rows[0].amount = prize;
            rows[1].visible = false;
            rows[2].visible = false;
            break;
        default:
            break;
    }
    if (prize == 0) {
        for (PrizeRow& r : rows) r.visible = false;
    }
    return rows;
}

ResultHeader ChooseResultHeader(int numberOfPlayers, GameType type,
                                std::optional<int> meWinPosition, int activeSeats, bool meDrawn) {
    if (meDrawn) return ResultHeader::Draw;
    if (numberOfPlayers != 2 || type == GameType::OfflineMultiplayer || !meWinPosition) {
        return ResultHeader::GameOver;
    }
    return *meWinPosition < activeSeats ? ResultHeader::Win : ResultHeader::Loose;
}

Results RankResults(int numberOfPlayers, std::span<const int> winners, std::span<const int> loosers,
                    int activeSeats, int prize, std::optional<int> me, std::optional<DrawnEnd> draw,
                    bool othersPlayOn) {
    Results out;
    std::vector<int> uniqueWinners;
    for (int w : winners) {
        if (std::find(uniqueWinners.begin(), uniqueWinners.end(), w) == uniqueWinners.end()) {
            uniqueWinners.push_back(w);
        }
    }
    // Captures by reference, so it sees a seat as soon as it is appended. That is what also drops
    // repeats within the loser list itself.
    auto listed = [&](int seat) {
        return std::find(uniqueWinners.begin(), uniqueWinners.end(), seat) != uniqueWinners.end() ||
               std::find(out.loosers.begin(), out.loosers.end(), seat) != out.loosers.end();
    };
    for (int l : loosers) {
        if (!listed(l)) out.loosers.push_back(l);
    }
    // Must be taken before the unlisted seats are appended: indexes below it are seats passed in
    // as losers, the rest had not finished. With four seats, winners {2} and loosers {1}, the list
    // becomes {1, 0, 3} and leavers is 1.
    const std::size_t leavers = out.loosers.size();
    if (static_cast<int>(uniqueWinners.size() + out.loosers.size()) < numberOfPlayers) {
        for (int s = 0; s < activeSeats; ++s) {
            if (!listed(s)) out.loosers.push_back(s);
        }
    }
    if (me && !uniqueWinners.empty() && uniqueWinners.front() == *me) out.localWon = true;
    out.showPrize = prize > 0;

    for (int k = 0; k < static_cast<int>(uniqueWinners.size()); ++k) {
        const int seat = uniqueWinners[k];
        const int share = PrizeShare(numberOfPlayers, k + 1, prize);
        if (me && *me == seat && k <= 2) out.payments.push_back(share);
        ResultRow row;
        row.seat = seat;
        row.rank = k + 1;
        row.drawingPosition = k;
        row.winner = true;
        row.rankLabel = "RANK " + std::to_string(k + 1);
        row.prizeLabel = std::to_string(share);
        out.rows.push_back(row);
    }
    const int w = static_cast<int>(uniqueWinners.size());
    for (int j = 0; j < static_cast<int>(out.loosers.size()); ++j) {
        ResultRow row;
        row.seat = out.loosers[j];
        row.rank = j + w + 1;
        row.drawingPosition = j + w;
        row.rankLabel = "RANK " + std::to_string(j + w + 1);
        row.prizeLabel = "0";
        if (othersPlayOn) {
            row.left = static_cast<std::size_t>(j) < leavers;
            row.playing = !row.left;
            row.rankLabel = row.left ? "Left" : "Playing";
            // What a seat still playing wins is not known yet.
            if (row.playing) row.prizeLabel = "-";
        } else if (draw && static_cast<std::size_t>(j) >= leavers) {
            // Only the label changes here; rank and drawingPosition keep their running numbers.
            row.drawn = true;
            row.rankLabel = "Draw";
            if (me && *me == row.seat) {
                out.localDrawn = true;
                out.refund = draw->entryFee;
            }
        }
        out.rows.push_back(row);
    }
    return out;
}

}  // namespace game::rules
