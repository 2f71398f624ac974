// Input: the player's touches, text and keys, and the app's trips to the background, forwarded by an engine
// that owns its window. Every call says whether the SDK took the input; what it did not take is the game's.
// Positions are in the overlay's points (see Overlay::setSize): divide window pixels by the scale.
//
// Touches: every finger is forwarded with an id of the engine's (SDL's finger id, a platform's touch id) that
// stays the same from its touchBegan to its touchEnded; the calls without an id are the mouse's main button.
// Each finger that goes down on something the SDK shows is the SDK's. The SDK's panels are driven by single
// taps and swipes, as with exclusive touch on a phone: only the first of its fingers acts, and a further
// finger on the SDK's screens is taken but does nothing. Fingers elsewhere are the game's. Main thread only.
#pragma once

#include "Corvane/Export.h"

#include <cstdint>
#include <limits>
#include <string>

namespace corvane {

// A finger, as the engine names it for as long as it touches.
enum class TouchId : std::int64_t {};
// The mouse's main button: the id of the touch calls without one.
inline constexpr TouchId kPointerTouch = static_cast<TouchId>(std::numeric_limits<std::int64_t>::min());

// Keys a text field and the SDK's panels need beyond the text itself. A desktop engine maps its keys as the
// window host does: Backspace, Return (and the keypad's Enter), Delete, the left and right arrows, Home, End,
// Tab (Shift+Tab for BackTab), Escape (and a device's back button) for Back.
enum class Key {
    Backspace,  // deletes the character before the caret
    Return,     // ends editing, or submits, as the field decides
    Delete,     // deletes the character after the caret
    Left,       // moves the caret one character back
    Right,      // moves the caret one character on
    Home,       // moves the caret to the start of the text
    End,        // moves the caret to the end of the text
    Tab,        // moves editing to the next field of the panel
    BackTab,    // moves editing to the previous field of the panel
    // The player's "back": ends the editing of a field; else presses the back button of the panel on top,
    // else its close button. Not taken when the SDK shows neither: the game's own back.
    Back,
};

class CORVANE_API Input {
  public:
    // A finger went down. True when the SDK took the touch: something the SDK shows is under it, and the rest
    // of this touch (moves and the end) belongs to the SDK too. While a panel is up its dimmed background
    // takes every touch. A finger already down under the same id starts again (its first touch is dropped).
    [[nodiscard]] static bool touchBegan(TouchId finger, double x, double y);
    // The finger moved; true when the touch is the SDK's.
    [[nodiscard]] static bool touchMoved(TouchId finger, double x, double y);
    // The finger lifted. A touch that stayed within 10 points of where it began is a tap, else a swipe (a
    // toast goes away on an upward swipe). True when the touch was the SDK's.
    [[nodiscard]] static bool touchEnded(TouchId finger, double x, double y);
    // The system took this finger's touch away: nothing is delivered.
    static void touchCancelled(TouchId finger);

    // The same for the mouse's main button (kPointerTouch).
    [[nodiscard]] static bool touchBegan(double x, double y);
    [[nodiscard]] static bool touchMoved(double x, double y);
    [[nodiscard]] static bool touchEnded(double x, double y);
    // The system took every touch away (a call came in, the window lost focus): nothing is delivered.
    static void touchCancelled();

    // Whether a field of the SDK is being edited: the engine should deliver text (start its text input, show
    // an on-screen keyboard) while this is true.
    static bool wantsText();
    // Typed text (UTF-8), for the field being edited. True when a field of the SDK took it. It also ends an
    // input method's composition: the composed text arrives here once the player chose it.
    [[nodiscard]] static bool text(const std::string& utf8);
    // An input method's text being composed (UTF-8; the characters a Chinese, Japanese or Korean player is
    // still choosing): the field being edited shows it at the caret, not yet part of its text, until text()
    // commits the choice; an empty text ends the composition. True when a field of the SDK took it.
    [[nodiscard]] static bool compose(const std::string& utf8);
    // A key press (send each repeat of a held key again); true when the SDK took it: a field being edited
    // took an editing key, or Back acted on a panel (see Key).
    [[nodiscard]] static bool key(Key key);

    // The app went to the background (its window was minimised or hidden) and came back. While in the
    // background the SDK's countdowns hold their display and catch up when the app returns.
    static void enterBackground();
    static void enterForeground();

    Input() = delete;
};

}  // namespace corvane
