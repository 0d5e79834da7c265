/*
 * Plays a single match to its end by driving the real game's world frame by frame. The match is
 * set up through static state (the players manager, the coin bank's store and the match log), so a
 * process can play only one match at a time. After the world is built, the loop ticks it until the
 * results object becomes active or the game time runs out, and the outcome is then read from the
 * clock and the log's counters.
 */
#include "tools/sim/Simulator.h"

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/match/GameOver.h"
#include "game/match/MatchLog.h"
#include "game/match/MatchScreen.h"
#include "game/match/Player.h"
#include "game/match/PlayersManager.h"

namespace sim {

MatchOutcome PlayMatch(const MatchSettings& settings, std::ostream* log) {
    using game::PlayersManager;
    PlayersManager::gameType = game::GameType::VSComputer;
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = static_cast<std::uint8_t>(settings.seats);
    PlayersManager::gameMode = settings.mode;
    PlayersManager::prize = settings.prize;
    PlayersManager::entryFee = 0;

    // The prize goes to a bank that lives as long as the match.
    engine::Prefs bank("");
    game::CoinsAndGemsBank::SetStore(&bank);
    game::MatchLog::Attach(log);

    // The inner block destroys the world while the bank and the log are still attached.
    MatchOutcome out;
    {
        static const game::BoardLayout layout = game::BoardLayout::Default();
        engine::World world(settings.seed);
        const game::MatchScreen screen = game::MatchScreen::Build(world, layout, false);
        world.Tick(settings.frameSeconds);
        ++out.frames;
        // The computer plays every seat, the local one included.
        for (game::Player* seat : screen.manager->activePlayers) seat->isCPU = true;

        const engine::GameObject& results = screen.results->gameObject();
        while (!results.activeSelf() && world.clock().time() < settings.maxGameSeconds) {
            float step = settings.frameSeconds;
            if (settings.skipIdle) {
                const double due = world.NextDueTime();
                const double ahead = due - world.clock().time();
                // With 1/30 s frames at time 10, a call due at 12.5 gives a step of 2.50001 s,
                // while one due at 10.02 gives a plain frame. The small extra makes up for
                // rounding to float, which could stop the clock just short of the call.
                if (due >= 0 && ahead > step) step = static_cast<float>(ahead) + 1e-5f;
            }
            world.Tick(step);
            ++out.frames;
        }
        out.ended = results.activeSelf();
        out.gameSeconds = world.clock().time();
    }
    const game::MatchLog::Counters& c = game::MatchLog::counters();
    out.draw = c.draw;
    out.turns = c.passes;
    out.rolls = c.rolls;
    out.moves = c.moves;
    out.captures = c.captures;
    game::MatchLog::Attach(nullptr);
    // `bank` is a local, so the static store must let go of it before returning.
    game::CoinsAndGemsBank::SetStore(nullptr);
    return out;
}

}  // namespace sim
