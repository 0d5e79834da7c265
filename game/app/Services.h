#pragma once

// The one place where the services that live for the whole run are created and connected:
// the web client, the identity and its balance sender, the version check, the online
// controller, the ad manager, the avatar and photo stores. Screens find these services;
// they never build them.

namespace engine {
class World;
}

namespace game::app {

// Once the world exists, before the first screen is built.
void StartServices(engine::World& world);
// Once the frames are over, while the world still exists: stops what posts to it.
void StopServices(engine::World& world);

}  // namespace game::app
