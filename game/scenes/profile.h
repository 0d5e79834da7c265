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

}  // namespace game::scenes
