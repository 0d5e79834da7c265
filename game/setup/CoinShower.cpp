/*
 * Counts each shower request, then plays either the coin burst with its sound or the dice
 * animation, as one shared flag decides.
 */
#include "game/setup/CoinShower.h"

#include "engine/ui/ParticleBurst.h"
#include "game/shell/AudioManager.h"

namespace game {

bool CoinShower::StarAnimation = true;

void CoinShower::Shower() {
    ++showers_;
    if (StarAnimation) {
        if (coins != nullptr) coins->Emit();
        if (AudioManager* audio = AudioManager::Instance()) audio->PlayCoinsSound();
    } else if (diceAnimation != nullptr) {
        diceAnimation->SetActive(true);
    }
}

}  // namespace game
