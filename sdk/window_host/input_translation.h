// What one SDL event asks of the SDK's input (Corvane/Input.h), worked out apart from the window so that it
// can be checked without a display: the window host applies the answer, and hands the event to the game when
// the SDK did not take it.
#pragma once

#include <Corvane/Input.h>

#include <SDL.h>

#include <string>

namespace corvane::window {

struct InputAction {
    enum class Kind {
        None,        // nothing for the SDK: the game's event (or only a wake-up)
        TouchBegan,  // `touch` at `x`, `y` (points)
        TouchMoved,
        TouchEnded,
        CancelTouches,    // every touch is taken away (the window lost the focus)
        Text,             // `text` typed
        Compose,          // `text` an input method is composing (empty: the composition ended)
        Key,              // `key` pressed
        EnterBackground,  // the window was minimised or hidden
        EnterForeground,  // ... and came back
        Quit,             // the player closed the window
    };
    Kind kind = Kind::None;
    TouchId touch{};
    double x = 0;
    double y = 0;
    corvane::Key key = corvane::Key::Return;
    std::string text;
};

// What the translation needs of the window: its size in points, its pixels per point (mouse positions come in
// pixels, fingers as fractions of the window) and whether the app is in the background now.
struct WindowFacts {
    double widthPoints = 0;
    double heightPoints = 0;
    double scale = 1;
    bool inBackground = false;
};

// The mouse's main button is kPointerTouch; each finger is its SDL finger id. Mouse events SDL makes up from
// a finger, and finger events it makes up from the mouse, are left out: the real one is forwarded already.
InputAction translateEvent(const SDL_Event& event, const WindowFacts& window);

}  // namespace corvane::window
