/*
 * Holds the default responder behaviour. Touches and swipes are forwarded to nextResponder until
 * an override stops them, and first-responder status is kept in the shared Application. All the
 * text editing calls refuse by default. becomeFirstResponder stores shared_from_this(), so it
 * needs an object owned by a shared_ptr.
 */
#include "platform/uikit/responder.h"

#include "platform/uikit/application.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

namespace uikit {

Point Touch::locationIn(const View& target) const {
    // Passing no view converts from window coordinates.
    return target.convertPointFromView(locationInWindow, nullptr);
}

void Responder::touchesBegan(const Touch& touch) {
    // The event stops quietly at the end of the chain, where nextResponder is null.
    if (auto next = nextResponder()) next->touchesBegan(touch);
}

void Responder::touchesEnded(const Touch& touch) {
    if (auto next = nextResponder()) next->touchesEnded(touch);
}

void Responder::touchesCancelled(const Touch& touch) {
    if (auto next = nextResponder()) next->touchesCancelled(touch);
}

void Responder::swiped(const Touch& touch, double dx, double dy) {
    if (auto next = nextResponder()) next->swiped(touch, dx, dy);
}

bool Responder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    auto& app = Application::shared();
    auto current = app.firstResponder();
    // Already being first succeeds without resigning and setting again.
    if (current.get() == this) return true;
    // The current first responder may refuse to resign, and then this one does not take over.
    if (current && !current->resignFirstResponder()) return false;
    app.setFirstResponder(shared_from_this());
    return true;
}

bool Responder::resignFirstResponder() {
    auto& app = Application::shared();
    // Clears the first responder only when it is this object, and answers true either way.
    if (app.firstResponder().get() == this) app.setFirstResponder(nullptr);
    return true;
}

bool Responder::isFirstResponder() const {
    return Application::shared().firstResponder().get() == this;
}

bool Responder::insertText(const std::string&) {
    // Refuses by default; only overrides for editable text accept input.
    return false;
}
bool Responder::deleteBackward() {
    return false;
}
bool Responder::setMarkedText(const std::string&) {
    return false;
}
bool Responder::deleteForward() {
    return false;
}
bool Responder::moveCaret(CaretMove) {
    return false;
}
bool Responder::pressReturn() {
    return false;
}

}  // namespace uikit
