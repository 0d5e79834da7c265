#pragma once

// The home screen's two link components: StoreItem opens an app's store page, and StarScript
// is the rate-us dialog, which sends four and five stars to the game's store page and one to
// three stars to the feedback mail.

#include <string>
#include <vector>

#include "engine/core/Component.h"

namespace engine::ui {
class Image;
}

namespace game {

class StoreItem : public engine::Component {
 public:
    std::string packageName;

    // The store page of `packageName`: the phone's store app on a phone, its web page
    // elsewhere.
    void Open();
    static std::string StoreLink(const std::string& packageName, bool onPhone);
};

class StarScript : public engine::Component {
 public:
    int currentStars = 1;
    std::string starOn = "ui/star_on.png";
    std::string starOff = "ui/star_off.png";
    std::vector<engine::ui::Image*> buttons;  // the star buttons' pictures, in order

    void SetStars(int stars);
    void Rate();
    // The link Rate opens for `stars`.
    static std::string RateLink(int stars);
    // Percent-encodes `url` so that spaces reach the mail program as "%20", never as "+".
    static std::string MyEscapeURL(const std::string& url);
};

}  // namespace game
