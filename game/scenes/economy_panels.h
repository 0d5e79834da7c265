#pragma once

// The home screen's economy panels: the free-coins panel with the hourly gift, the daily
// wheel and the advertisement buttons; the shop of board themes and pawn sets; the rate-us
// dialog. The home screen makes each pop-up panel and its card; these fill them.

#include <functional>

#include "engine/core/GameObject.h"

namespace game::scenes {

// `panel` is the whole pop-up (shade and card), `card` its framed card.
void BuildFreeCoinsPanel(engine::GameObject& panel, engine::GameObject& card);
// `onClosed` runs when a confirmed choice closes the shop.
void BuildShopPanel(engine::GameObject& panel, engine::GameObject& card,
                    std::function<void()> onClosed);
void BuildRateUsPanel(engine::GameObject& panel, engine::GameObject& card);

}  // namespace game::scenes
