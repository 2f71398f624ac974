/*
 * Turns one SDL event into at most one InputAction. Mouse left-button presses and drags become
 * touches of kPointerTouch in points, and fingers become touches scaled up from window fractions.
 * Text and composition pass through, a few keys map to Key values, and visibility changes become a
 * background or foreground step only when the state changes. Everything else, including SDL's
 * synthesized mouse and finger events, gives a None action, which the host forwards to the game.
 */
#include "input_translation.h"

#include <optional>

namespace corvane::window {
namespace {

using Kind = InputAction::Kind;

InputAction touchAt(Kind kind, TouchId touch, double x, double y) {
    InputAction action;
    action.kind = kind;
    action.touch = touch;
    action.x = x;
    action.y = y;
    return action;
}

// Only these keys reach the SDK. Any other key gives nullopt, so translateEvent answers None and
// the key goes to the game. Tab with either Shift held becomes BackTab.
std::optional<Key> keyOf(const SDL_KeyboardEvent& event) {
    switch (event.keysym.sym) {
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Return;
        case SDLK_DELETE:
            return Key::Delete;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_HOME:
            return Key::Home;
        case SDLK_END:
            return Key::End;
        case SDLK_TAB:
            return (event.keysym.mod & KMOD_SHIFT) ? Key::BackTab : Key::Tab;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return Key::Back;
        default:
            return std::nullopt;
    }
}

// Minimise or hide enters the background only when not there already, and restore or show leaves
// it only when there. A hide followed by a minimise thus makes one transition; every other case
// leaves kind None.
InputAction windowAction(const SDL_WindowEvent& event, const WindowFacts& window) {
    InputAction action;
    switch (event.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            if (!window.inBackground) action.kind = Kind::EnterBackground;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            if (window.inBackground) action.kind = Kind::EnterForeground;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            action.kind = Kind::CancelTouches;
            break;
        default:
            break;
    }
    return action;
}

}  // namespace

InputAction translateEvent(const SDL_Event& event, const WindowFacts& window) {
    switch (event.type) {
        case SDL_QUIT: {
            InputAction action;
            action.kind = Kind::Quit;
            return action;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Mouse positions come in pixels, and dividing by scale gives points: x 828 at scale 2
            // is 414 points. Mouse events SDL makes from a finger, and buttons other than the left
            // one, are left to the game.
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
            return touchAt(event.type == SDL_MOUSEBUTTONDOWN ? Kind::TouchBegan : Kind::TouchEnded,
                           kPointerTouch, event.button.x / window.scale, event.button.y / window.scale);
        case SDL_MOUSEMOTION:
            // Only a drag with the main button down moves a touch; the bare pointer passing over is no touch.
            if (event.motion.which == SDL_TOUCH_MOUSEID || !(event.motion.state & SDL_BUTTON_LMASK)) break;
            return touchAt(Kind::TouchMoved, kPointerTouch, event.motion.x / window.scale,
                           event.motion.y / window.scale);
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Finger positions are fractions of the window, so they are multiplied by its size in
            // points: x 0.5 on a window 414 points wide is 207.
            if (event.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
            const Kind kind = event.type == SDL_FINGERDOWN ? Kind::TouchBegan
                              : event.type == SDL_FINGERUP ? Kind::TouchEnded
                                                           : Kind::TouchMoved;
            return touchAt(kind, static_cast<TouchId>(event.tfinger.fingerId),
                           event.tfinger.x * window.widthPoints, event.tfinger.y * window.heightPoints);
        }
        case SDL_TEXTINPUT: {
            InputAction action;
            action.kind = Kind::Text;
            action.text = event.text.text;
            return action;
        }
        case SDL_TEXTEDITING: {
            InputAction action;
            action.kind = Kind::Compose;
            action.text = event.edit.text;
            return action;
        }
        case SDL_KEYDOWN:
            if (const auto key = keyOf(event.key)) {
                InputAction action;
                action.kind = Kind::Key;
                action.key = *key;
                return action;
            }
            break;
        case SDL_WINDOWEVENT:
            return windowAction(event.window, window);
        default:
            break;
    }
    return {};
}

}  // namespace corvane::window
