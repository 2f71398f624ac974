// ScreenAutomation: what a test, or a game's scripted player (an --autoplay mode), needs to play the SDK's
// screens as a person would: what is shown, a tap on an element found by its accessibility id, typed text.
// Taps go through the same path as Input's touches (hit testing included: a covered or disabled element does
// not get the tap), so a script proves what a player could do. Main thread only.
//
// The SDK's elements carry stable accessibility ids whatever the language: the first-login panel's entries
// ("menu.guest", "menu.email", "menu.phone", "menu.apple", "menu.google", ...), a panel's title, close and
// back buttons ("panel.title", "panel.close", "panel.back"), the account forms' fields and buttons
// ("form.account", "form.getCode", "form.code", "form.confirm"), the maintenance notice's text
// ("notice.text"), an alert's box
// ("alert") and a toast's banner, title and message ("toast", "toast.title", "toast.message").
#pragma once

#include "Corvane/Export.h"

#include <string>
#include <vector>

namespace corvane {

// One element the player can see.
struct ScreenElement {
    std::string id;    // accessibility id; empty when the element has none
    std::string role;  // "button", "textField", "textView", "label", "image", "view"
    // What it shows: a button's title, a label's text, a field's text or placeholder (a secure field's text
    // as the bullets the player sees).
    std::string text;
    // Where it is, in the overlay's points.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool enabled = true;  // takes touches
};

class CORVANE_API ScreenAutomation {
  public:
    // The elements shown, front-most first: every visible element that has an accessibility id, shows a text,
    // or is a control. Empty when the SDK shows nothing.
    static std::vector<ScreenElement> describe();
    // The same as one JSON array of objects with the keys "id", "role", "text", "frame" ([x, y, width,
    // height]) and "enabled".
    static std::string describeJSON();

    // Whether an element with this accessibility id is shown and takes touches.
    static bool isShown(const std::string& id);
    // Taps the centre of the shown element with this accessibility id, as Input's touches would. True when
    // the tap reached that element.
    static bool tap(const std::string& id);
    // Taps the centre of the shown element whose text is exactly this (an alert's button, which has no id).
    static bool tapText(const std::string& text);
    // Types into the field being edited; true when a field took the text.
    static bool typeText(const std::string& utf8);

    ScreenAutomation() = delete;
};

}  // namespace corvane
