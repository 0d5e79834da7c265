#pragma once

// The waiting room's coin shower lives with the other coin flights; this header keeps the
// screens' include where it was.

#include "game/economy/CoinFlights.h"
