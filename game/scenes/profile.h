#pragma once

// The player's own panels as the home and match screens carry them: the profile panel and
// the badge that opens it.

#include <functional>

namespace engine {
class GameObject;
}

namespace game {
class UserProfile;
}

namespace game::scenes {

// The profile panel over the whole canvas, hidden; `onClosed` runs after its close button.
UserProfile& BuildProfilePanel(engine::GameObject& root, std::function<void()> onClosed = {});

// The badge with the player's picture, name and ID at `center`; a tap opens `profile`.
engine::GameObject& BuildUserBadge(engine::GameObject& parent, float centerX, float centerY,
                                   UserProfile& profile);

// The login panel over the badge slot, while the player has no account yet; the badge shows
// again once the login succeeded.
void BuildLoginPanel(engine::GameObject& parent, float centerX, float centerY,
                     engine::GameObject& badge);

}  // namespace game::scenes
