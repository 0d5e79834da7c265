#include <gtest/gtest.h>

#include <cstring>

#include "engine/input/InputRouter.h"
#include "engine/testing/TestWorld.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"

using engine::Vec2;
using engine::input::InputRouter;
using engine::render::CanvasFit;
using engine::testing::TestWorld;
namespace ui = engine::ui;

namespace {

SDL_Event Mouse(Uint32 type, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.which = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event Finger(Uint32 type, float nx, float ny, SDL_FingerID id) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.x = nx;
    e.tfinger.y = ny;
    e.tfinger.fingerId = id;
    return e;
}

SDL_Event Key(SDL_Keycode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = code;
    return e;
}

struct BackCounter : engine::Component {
    int backs = 0;
};

// A wide window (1000 x 800, twice as many output pixels on a dense screen): the canvas is
// scaled to 0.625 and centred, with bars left and right.
struct InputRouterTest : ::testing::Test {
    void SetUp() override {
        auto& o = t.world().CreateObject("Button");
        o.transform().localPosition = {360, 1200};
        o.transform().size = {200, 80};
        o.AddComponent<ui::Image>();
        o.AddComponent<ui::Button>().onClick.AddListener([this] { ++clicks; });
        router.SetGeometry(CanvasFit::ForOutput(2000, 1600), 1000, 800, 2000, 1600);
        t.Frames(1);
    }
    TestWorld t;
    InputRouter router{t.world()};
    int clicks = 0;
};

}  // namespace

TEST_F(InputRouterTest, MapsWindowAndTouchPointsToTheCanvas) {
    const Vec2 topLeft = router.WindowToCanvas(275, 0);  // the canvas starts after the bar
    EXPECT_NEAR(topLeft.x, 0, 1e-3);
    EXPECT_NEAR(topLeft.y, 0, 1e-3);
    const Vec2 centre = router.TouchToCanvas(0.5f, 0.5f);
    EXPECT_NEAR(centre.x, 360, 1e-3);
    EXPECT_NEAR(centre.y, 640, 1e-3);
}

TEST_F(InputRouterTest, MouseAndFingerTapsCountOnceEach) {
    // Canvas (360, 1200) is window (500, 750).
    router.Handle(Mouse(SDL_MOUSEBUTTONDOWN, 500, 750));
    router.Handle(Mouse(SDL_MOUSEBUTTONUP, 500, 750));
    EXPECT_EQ(clicks, 1);

    // A finger tap, with the imitation mouse events SDL adds for it.
    router.Handle(Finger(SDL_FINGERDOWN, 0.5f, 750.0f / 800.0f, 3));
    router.Handle(Mouse(SDL_MOUSEBUTTONDOWN, 500, 750, SDL_TOUCH_MOUSEID));
    router.Handle(Finger(SDL_FINGERDOWN, 0.1f, 0.1f, 4));  // a second finger is ignored
    router.Handle(Finger(SDL_FINGERUP, 0.5f, 750.0f / 800.0f, 3));
    router.Handle(Mouse(SDL_MOUSEBUTTONUP, 500, 750, SDL_TOUCH_MOUSEID));
    EXPECT_EQ(clicks, 2);

    // On the bar beside the canvas nothing is hit.
    router.Handle(Mouse(SDL_MOUSEBUTTONDOWN, 100, 750));
    router.Handle(Mouse(SDL_MOUSEBUTTONUP, 100, 750));
    EXPECT_EQ(clicks, 2);
}

TEST_F(InputRouterTest, EscapeIsTheBackKey) {
    auto& c = t.world().CreateObject("Popup").AddComponent<BackCounter>();
    t.world().AddBackHandler(c, [&c] {
        ++c.backs;
        return true;
    });
    EXPECT_TRUE(router.Handle(Key(SDLK_ESCAPE)));
    SDL_Event repeat = Key(SDLK_ESCAPE);
    repeat.key.repeat = 1;
    router.Handle(repeat);
    EXPECT_EQ(c.backs, 1);
}

TEST_F(InputRouterTest, TypingGoesToTheFocusedFieldUntilATapElsewhere) {
    auto& o = t.world().CreateObject("Field");
    o.transform().localPosition = {360, 300};
    o.transform().size = {400, 80};
    auto& field = o.AddComponent<ui::InputField>();
    t.Frames(1);

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "hi");
    EXPECT_FALSE(router.Handle(text));  // no field has the focus yet

    t.Tap("Field");
    EXPECT_TRUE(router.Handle(text));
    router.Handle(Key(SDLK_BACKSPACE));
    EXPECT_EQ(field.text(), "h");

    // A tap on the button takes the focus away; later typing goes nowhere.
    router.Handle(Mouse(SDL_MOUSEBUTTONDOWN, 500, 750));
    router.Handle(Mouse(SDL_MOUSEBUTTONUP, 500, 750));
    EXPECT_EQ(ui::InputField::Focused(), nullptr);
    router.Handle(text);
    EXPECT_EQ(field.text(), "h");
    EXPECT_EQ(clicks, 1);
}
