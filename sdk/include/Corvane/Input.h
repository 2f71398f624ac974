// Input: the player's touches, text and keys, and the app's trips to the background, forwarded by an engine
// that owns its window. Every call says whether the SDK took the input; what it did not take is the game's.
// Positions are in the overlay's points (see Overlay::setSize): divide window pixels by the scale.
//
// One finger: the SDK's panels are driven by single taps and swipes, so only the first finger down is
// followed and a second finger's touches are not taken. Main thread only.
#pragma once

#include "Corvane/Export.h"

#include <string>

namespace corvane {

// Keys a text field needs beyond the text itself.
enum class Key {
    Backspace,  // deletes the character before the caret
    Return,     // ends editing, or submits, as the field decides
};

class CORVANE_API Input {
  public:
    // A finger (or the mouse's main button) went down. True when the SDK took the touch: something the SDK
    // shows is under it, and the rest of this touch (moves and the end) belongs to the SDK too. While a panel
    // is up its dimmed background takes every touch.
    [[nodiscard]] static bool touchBegan(double x, double y);
    // The finger moved; true when the touch is the SDK's.
    [[nodiscard]] static bool touchMoved(double x, double y);
    // The finger lifted. A touch that stayed within 10 points of where it began is a tap, else a swipe (a
    // toast goes away on an upward swipe). True when the touch was the SDK's.
    [[nodiscard]] static bool touchEnded(double x, double y);
    // The system took the touch away (a call came in, the window lost focus): nothing is delivered.
    static void touchCancelled();

    // Whether a field of the SDK is being edited: the engine should deliver text (start its text input, show
    // an on-screen keyboard) while this is true.
    static bool wantsText();
    // Typed text (UTF-8), for the field being edited. True when a field of the SDK took it.
    [[nodiscard]] static bool text(const std::string& utf8);
    // A key press; true when a field of the SDK took it.
    [[nodiscard]] static bool key(Key key);

    // The app went to the background (its window was minimised or hidden) and came back. While in the
    // background the SDK's countdowns hold their display and catch up when the app returns.
    static void enterBackground();
    static void enterForeground();

    Input() = delete;
};

}  // namespace corvane
