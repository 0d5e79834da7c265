#pragma once

// A component whose work depends on the chosen language: it applies it when it wakes, each
// time it is shown (the language may have changed while it was hidden) and whenever the
// language changes while it is shown.

#include <cstdint>

#include "engine/core/Component.h"

namespace game {

class LocaleAware : public engine::Component {
 public:
    ~LocaleAware() override;

 protected:
    // Brings the component in line with the chosen language.
    virtual void ApplyLocale() = 0;

    void Awake() override { ApplyLocale(); }
    void OnEnable() override;
    void OnDisable() override;

 private:
    void StopListening();

    std::uint64_t listener_ = 0;
};

}  // namespace game
