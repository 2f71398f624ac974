// SDL's events as the SDK's input: the mouse's main button and each finger by its id, in points; the keys a
// text field and a panel need; the window's minimising as the app's background; and what is no input of the
// SDK's (other buttons, events SDL makes up from another device, keys it has no use for).
#include "sdk/window_host/input_translation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace corvane::window {
namespace {

using Kind = InputAction::Kind;

// A 414 x 896 point window drawn at 2 pixels per point.
constexpr WindowFacts kWindow{414, 896, 2, false};

// The zeroed event leaves every other field 0, and `which` defaults to 0 rather than
// SDL_TOUCH_MOUSEID, so the event reads as a real mouse.
SDL_Event mouseButton(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0) {
    SDL_Event event{};
    event.type = type;
    event.button.button = button;
    event.button.which = which;
    event.button.x = x;
    event.button.y = y;
    return event;
}

// `buttons` is the held-button mask: SDL_BUTTON_LMASK makes a drag, 0 a pointer merely passing
// over.
SDL_Event mouseMotion(Uint32 buttons, int x, int y, Uint32 which = 0) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.state = buttons;
    event.motion.which = which;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

// Positions are fractions of the window from 0 to 1; the device defaults to 1, so the finger is
// not one SDL made up from the mouse under SDL_MOUSE_TOUCHID.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID device = 1) {
    SDL_Event event{};
    event.type = type;
    event.tfinger.touchId = device;
    event.tfinger.fingerId = id;
    event.tfinger.x = x;
    event.tfinger.y = y;
    return event;
}

SDL_Event keyDown(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    return event;
}

SDL_Event windowEvent(Uint8 what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    return event;
}

// strncpy copies at most one byte less than the buffer and the zeroed event supplies the
// terminator, so an over-long string is cut, not left unterminated.
SDL_Event textInput(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    return event;
}

SDL_Event composition(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    std::strncpy(event.edit.text, text, sizeof(event.edit.text) - 1);
    return event;
}

SDL_Event quit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    return event;
}

InputAction touch(Kind kind, TouchId id, double x, double y) {
    InputAction action;
    action.kind = kind;
    action.touch = id;
    action.x = x;
    action.y = y;
    return action;
}

// An expected action carrying only its kind, such as None or EnterBackground; expectAction
// compares nothing else for those.
InputAction only(Kind kind) {
    InputAction action;
    action.kind = kind;
    return action;
}

InputAction pressed(Key key) {
    InputAction action = only(Kind::Key);
    action.key = key;
    return action;
}

InputAction typed(const char* text, Kind kind = Kind::Text) {
    InputAction action = only(kind);
    action.text = text;
    return action;
}

// Compares only what the wanted kind uses: touch id and position for touches, the key for keys,
// the text for text and composition. SCOPED_TRACE puts the case's label on any failure.
void expectAction(const InputAction& got, const InputAction& want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.kind, want.kind);
    // With different kinds the other fields mean nothing, so the mismatch is reported once and the
    // comparison stops.
    if (got.kind != want.kind) return;
    switch (want.kind) {
        case Kind::TouchBegan:
        case Kind::TouchMoved:
        case Kind::TouchEnded:
            EXPECT_EQ(got.touch, want.touch);
            EXPECT_DOUBLE_EQ(got.x, want.x);
            EXPECT_DOUBLE_EQ(got.y, want.y);
            break;
        case Kind::Key:
            EXPECT_EQ(got.key, want.key);
            break;
        case Kind::Text:
        case Kind::Compose:
            EXPECT_EQ(got.text, want.text);
            break;
        default:
            break;
    }
}

// One row of a table test; `window` defaults to the 414 x 896 point window at scale 2, and only
// the background rows replace it.
struct Case {
    const char* what;
    SDL_Event event;
    InputAction want;
    WindowFacts window = kWindow;
};

TEST(InputTranslation, PointerAndFingersBecomeTouchesInPointsByTheirIds) {
    // Mouse pixels are divided by the scale: (200, 100) becomes (100, 50). Finger fractions are
    // multiplied by the window's size in points: (0.5, 0.25) becomes (207, 224), and 0.25 of 414
    // is 103.5. The mouse is named by kPointerTouch, a finger by its own id.
    const Case cases[] = {
        {"main button down, pixels to points", mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 200, 100),
         touch(Kind::TouchBegan, kPointerTouch, 100, 50)},
        {"main button up", mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 202, 104),
         touch(Kind::TouchEnded, kPointerTouch, 101, 52)},
        {"a drag with the main button", mouseMotion(SDL_BUTTON_LMASK, 300, 500),
         touch(Kind::TouchMoved, kPointerTouch, 150, 250)},
        {"the pointer passing over is no touch", mouseMotion(0, 300, 500), only(Kind::None)},
        {"the right button is no touch", mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 200, 100),
         only(Kind::None)},
        {"a click SDL made up from a finger",
         mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 200, 100, SDL_TOUCH_MOUSEID), only(Kind::None)},
        {"a drag SDL made up from a finger", mouseMotion(SDL_BUTTON_LMASK, 300, 500, SDL_TOUCH_MOUSEID),
         only(Kind::None)},
        {"a finger down, a fraction of the window", finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f),
         touch(Kind::TouchBegan, static_cast<TouchId>(7), 207, 224)},
        {"a second finger keeps its own id", finger(SDL_FINGERMOTION, 8, 0.25f, 0.5f),
         touch(Kind::TouchMoved, static_cast<TouchId>(8), 103.5, 448)},
        {"a finger up", finger(SDL_FINGERUP, 7, 0.0f, 1.0f),
         touch(Kind::TouchEnded, static_cast<TouchId>(7), 0, 896)},
        {"a finger SDL made up from the mouse", finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, SDL_MOUSE_TOUCHID),
         only(Kind::None)},
    };
    // Each row is translated on its own with its own WindowFacts, so whether the window is in the
    // background comes only from that row.
    for (const Case& c : cases) expectAction(translateEvent(c.event, c.window), c.want, c.what);
}

TEST(InputTranslation, KeysTextAndTheWindowsLife) {
    // The same window marked as already in the background, for the rows whose result depends on
    // that state.
    WindowFacts inBackground = kWindow;
    inBackground.inBackground = true;
    // Minimising or hiding yields EnterBackground only when the window was not yet in the
    // background. Restoring or showing yields EnterForeground only when it was. A redundant window
    // event maps to None, and an empty composition still arrives as Compose with empty text.
    const Case cases[] = {
        {"Backspace", keyDown(SDLK_BACKSPACE), pressed(Key::Backspace)},
        {"Return", keyDown(SDLK_RETURN), pressed(Key::Return)},
        {"the keypad's Enter", keyDown(SDLK_KP_ENTER), pressed(Key::Return)},
        {"Delete", keyDown(SDLK_DELETE), pressed(Key::Delete)},
        {"Left", keyDown(SDLK_LEFT), pressed(Key::Left)},
        {"Right", keyDown(SDLK_RIGHT), pressed(Key::Right)},
        {"Home", keyDown(SDLK_HOME), pressed(Key::Home)},
        {"End", keyDown(SDLK_END), pressed(Key::End)},
        {"Tab", keyDown(SDLK_TAB), pressed(Key::Tab)},
        {"Shift+Tab", keyDown(SDLK_TAB, KMOD_LSHIFT), pressed(Key::BackTab)},
        {"Escape is back", keyDown(SDLK_ESCAPE), pressed(Key::Back)},
        {"a device's back button", keyDown(SDLK_AC_BACK), pressed(Key::Back)},
        {"a letter's key comes as text, not as a key", keyDown(SDLK_a), only(Kind::None)},
        {"typed text", textInput("caf\xc3\xa9"), typed("caf\xc3\xa9")},
        {"an input method's composition", composition("\xe3\x81\xab"), typed("\xe3\x81\xab", Kind::Compose)},
        {"the composition ended", composition(""), typed("", Kind::Compose)},
        {"minimised", windowEvent(SDL_WINDOWEVENT_MINIMIZED), only(Kind::EnterBackground)},
        {"hidden", windowEvent(SDL_WINDOWEVENT_HIDDEN), only(Kind::EnterBackground)},
        {"minimised again while in the background", windowEvent(SDL_WINDOWEVENT_MINIMIZED), only(Kind::None),
         inBackground},
        {"restored from the background", windowEvent(SDL_WINDOWEVENT_RESTORED), only(Kind::EnterForeground),
         inBackground},
        {"shown again", windowEvent(SDL_WINDOWEVENT_SHOWN), only(Kind::EnterForeground), inBackground},
        {"restored without having left", windowEvent(SDL_WINDOWEVENT_RESTORED), only(Kind::None)},
        {"the focus lost takes the touches away", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
         only(Kind::CancelTouches)},
        {"the window closed", quit(), only(Kind::Quit)},
    };
    // Shift with Tab becomes BackTab, and both Escape and a device's back key become Back.
    for (const Case& c : cases) expectAction(translateEvent(c.event, c.window), c.want, c.what);
}

}  // namespace
}  // namespace corvane::window
