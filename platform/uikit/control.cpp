#include "platform/uikit/control.h"

#include <algorithm>

namespace uikit {

void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    stateChanged();
}

void Control::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    stateChanged();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    stateChanged();
}

unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

std::uint64_t Control::addAction(unsigned events, Action action) {
    const auto token = nextToken_++;
    actions_.push_back({token, events, std::move(action)});
    return token;
}

void Control::removeAction(std::uint64_t token) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(),
                                  [token](const Entry& e) { return e.token == token; }),
                   actions_.end());
}

void Control::removeAllActions(unsigned events) {
    for (auto& e : actions_) e.events &= ~events;
    actions_.erase(
        std::remove_if(actions_.begin(), actions_.end(), [](const Entry& e) { return e.events == 0; }),
        actions_.end());
}

bool Control::hasActions(unsigned events) const {
    return std::any_of(actions_.begin(), actions_.end(),
                       [events](const Entry& e) { return (e.events & events) != 0; });
}

void Control::sendActions(unsigned events) {
    auto keep = selfView();
    // An action may add or remove actions, or release the control's owner: run a snapshot.
    std::vector<Action> toRun;
    for (const auto& e : actions_) {
        if (e.events & events) toRun.push_back(e.action);
    }
    for (auto& action : toRun) action(*this);
}

// A control tracks only the touches that hit it. A touch that hit an interactive view inside it and was
// passed up the responder chain (a panel's content shown on a full-screen button) is not a tap on the
// control: it goes on up the chain.
bool Control::isOwnTouch(const Touch& touch) const {
    return touch.view.lock().get() == this;
}

void Control::touchesBegan(const Touch& touch) {
    if (!isOwnTouch(touch)) {
        View::touchesBegan(touch);
        return;
    }
    if (!enabled_) return;
    tracking_ = true;
    setHighlighted(true);
    sendActions(ControlEventTouchDown);
}

void Control::touchesEnded(const Touch& touch) {
    if (!isOwnTouch(touch)) {
        View::touchesEnded(touch);
        return;
    }
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    const bool inside = pointInside(touch.locationIn(*this));
    sendActions(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const Touch& touch) {
    tracking_ = false;
    setHighlighted(false);
}

}  // namespace uikit
