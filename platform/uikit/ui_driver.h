// Driving the screen as a player would, for tests and the demo: find what is shown by its title, text or
// accessibility identifier, tap its centre (the tap goes through hit testing, so a covered or disabled view
// does not get it), type into the focused field, let animations and layout settle on the run loop, and dump
// the tree.
#pragma once

#include "platform/foundation/run_loop.h"
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/button.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uikit::driver {

// True when the view is in a shown window and neither it nor an ancestor is hidden or fully transparent.
bool isVisible(const View& view);

// Every visible view, front-most first (the last-added window and the last-added subviews first).
std::vector<std::shared_ptr<View>> visibleViews();
std::shared_ptr<View> findView(const std::function<bool(const View&)>& match);

// The text a view shows: a button's current title, a label's or text view's text, a text field's text or else
// its placeholder.
std::string textOf(const View& view);

std::shared_ptr<Button> findButton(const std::string& title);
// Any visible view showing exactly this text; when none does, a visible view whose accessibility label is the
// text (a button that draws its title in a label of its own).
std::shared_ptr<View> findText(const std::string& text);
// Any visible view whose text contains the fragment.
std::shared_ptr<View> findTextContaining(const std::string& fragment);
std::shared_ptr<View> findByAccessibilityId(const std::string& id);
// A text field by its placeholder (or its text).
std::shared_ptr<TextField> findTextField(const std::string& placeholderOrText);

template <class T>
std::shared_ptr<T> findViewOfType() {
    return std::dynamic_pointer_cast<T>(
        findView([](const View& v) { return dynamic_cast<const T*>(&v) != nullptr; }));
}

// Taps the view's centre; true when the touch reached the view or one of its subviews.
bool tap(const View& view);
bool tapButton(const std::string& title);
bool tapText(const std::string& text);
bool tapAt(Point screenPoint);
// Taps the field and types the text; true when it was typed into that field.
bool typeInto(TextField& field, const std::string& text);
bool typeText(const std::string& text);

// The controller presented last on the key window's root, following the chain of presentations.
std::shared_ptr<ViewController> topPresentedController();
std::shared_ptr<AlertController> visibleAlert();
bool tapAlertAction(const std::string& title);

// Runs the main run loop until no animation is in flight and no layout is pending (or the limit passes on the
// loop's clock). Returns true when settled.
bool settle(platform::Duration limit = platform::seconds(10));

// An indented description of the shown windows' trees (type, frame, text), for failure messages and the demo.
std::string describeScreen();

}  // namespace uikit::driver
