#pragma once

// Lays a row or a card out mirrored while the chosen language reads right to left: each
// child's horizontal place is reflected about this object's centre (a caption on the left
// and its switch on the right trade sides), and put back when the language changes again.
// Children of the children move with them. A child's text shown without the Arabic adapter
// (a figure, a name) has its left or right alignment mirrored too.

#include <cstdint>
#include <map>

#include "engine/core/Component.h"
#include "engine/core/Painter.h"
#include "game/shell/LocaleAware.h"

namespace engine {
class GameObject;
}

namespace game {

class RtlMirror : public LocaleAware {
 public:
    // Mirrors the object's own picture too (a row picture with a band at one end).
    bool flipPicture = false;

 protected:
    void ApplyLocale() override;

 private:
    // Each child's authored horizontal offset from the parent and its text's alignment.
    struct Authored {
        float x = 0;
        engine::TextStyle::Align align = engine::TextStyle::Align::Center;
    };
    std::map<engine::GameObject*, Authored> authored_;
};

}  // namespace game
