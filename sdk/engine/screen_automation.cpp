/*
 * Lets a test script read and drive the SDK's screens from the main thread. describe lays out,
 * walks the visible views, keeps the ones a player would notice, and turns each into a
 * ScreenElement with a role, a text, a frame in screen points and whether it takes touches;
 * describeJSON serialises that list. isShown, tap and tapText find a view by accessibility id or
 * by text and press it through the same touch delivery the engine's forwarded input uses, so a tap
 * counts only when hit testing reaches that view.
 */
#include "Corvane/ScreenAutomation.h"

#include "platform/foundation/values.h"
#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/window.h"
#include "sdk/engine/main_thread_rule.h"
#include "sdk/engine/touch_delivery.h"

namespace corvane {
namespace {

using engine::screenFrameOf;
using engine::shownWithId;
using engine::takesTouches;
using engine::tapView;

// The first kind that matches decides the role, so this order settles a view that is several kinds
// at once; anything else is "view".
std::string roleOf(const uikit::View& view) {
    if (dynamic_cast<const uikit::Button*>(&view)) return "button";
    if (dynamic_cast<const uikit::TextField*>(&view)) return "textField";
    if (dynamic_cast<const uikit::TextView*>(&view)) return "textView";
    if (dynamic_cast<const uikit::Label*>(&view)) return "label";
    if (dynamic_cast<const uikit::ImageView*>(&view)) return "image";
    return "view";
}

// A player sees an element when it names itself, shows a text, or is something to press or type into.
bool isElement(const uikit::View& view) {
    return !view.accessibilityIdentifier().empty() || !uikit::driver::textOf(view).empty() ||
           dynamic_cast<const uikit::Control*>(&view) != nullptr;
}

ScreenElement elementOf(const uikit::View& view) {
    // Screen points, with the window's offset added, so the frame matches the coordinates tap and
    // Input use.
    const uikit::Rect frame = screenFrameOf(view);
    ScreenElement element;
    element.id = view.accessibilityIdentifier();
    element.role = roleOf(view);
    element.text = uikit::driver::textOf(view);
    // A secure field is described as the player sees it (bullets): a script's output never carries the
    // secret.
    if (const auto* field = dynamic_cast<const uikit::TextField*>(&view); field && field->secureTextEntry)
        element.text = field->text().empty() ? field->placeholder() : field->displayedText();
    // Falls back to the accessibility label only when neither the text nor the secure-field
    // description gave anything.
    if (element.text.empty()) element.text = view.accessibilityLabel();
    element.x = frame.x();
    element.y = frame.y();
    element.width = frame.width();
    element.height = frame.height();
    // A disabled button is still listed, with enabled false.
    element.enabled = takesTouches(view);
    return element;
}

}  // namespace

std::vector<ScreenElement> ScreenAutomation::describe() {
    std::vector<ScreenElement> elements;
    // Off the main thread the refusal is logged and the list comes back empty.
    if (!engine::onMainThreadOrLog("ScreenAutomation::describe")) return elements;
    uikit::Application::shared().layoutIfNeeded();
    for (const auto& view : uikit::driver::visibleViews()) {
        if (isElement(*view)) elements.push_back(elementOf(*view));
    }
    return elements;
}

std::string ScreenAutomation::describeJSON() {
    platform::Value list = platform::Value::array();
    for (const auto& element : describe()) {
        list.push_back({{"id", element.id},
                        {"role", element.role},
                        {"text", element.text},
                        {"frame", {element.x, element.y, element.width, element.height}},
                        {"enabled", element.enabled}});
    }
    // Compact one-line JSON; with the replace handler, text that is not valid UTF-8 is written
    // with replacement characters instead of failing. Off the main thread this is "[]".
    return list.dump(-1, ' ', false, platform::Value::error_handler_t::replace);
}

bool ScreenAutomation::isShown(const std::string& id) {
    if (!engine::onMainThreadOrLog("ScreenAutomation::isShown")) return false;
    uikit::Application::shared().layoutIfNeeded();
    // True only for a view with this id that takes touches now, so a disabled element counts as
    // not shown.
    return shownWithId(id) != nullptr;
}

bool ScreenAutomation::tap(const std::string& id) {
    if (!engine::onMainThreadOrLog("ScreenAutomation::tap")) return false;
    uikit::Application::shared().layoutIfNeeded();
    // A null from shownWithId makes tapView answer false.
    return tapView(shownWithId(id));
}

bool ScreenAutomation::tapText(const std::string& text) {
    if (!engine::onMainThreadOrLog("ScreenAutomation::tapText")) return false;
    uikit::Application::shared().layoutIfNeeded();
    // Does not check takesTouches, but a tap that hit testing sends to another view still answers
    // false.
    return tapView(uikit::driver::findText(text));
}

bool ScreenAutomation::typeText(const std::string& utf8) {
    if (!engine::onMainThreadOrLog("ScreenAutomation::typeText")) return false;
    // No layout pass here; the answer is whatever the application's typeText reports.
    return uikit::Application::shared().typeText(utf8);
}

}  // namespace corvane
