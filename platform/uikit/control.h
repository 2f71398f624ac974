// Controls: views that turn touches into events (touch-up-inside, value changed, editing) and send them to
// the actions registered for them. An action is a function; addTarget() binds a member function of a target
// held weakly, so that a control never keeps its owner alive.
#pragma once

#include "platform/uikit/view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace uikit {

enum ControlEvents : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

class Control : public View {
  public:
    using Action = std::function<void(Control& sender)>;

    Control() = default;
    explicit Control(const Rect& frame) : View(frame) {}
    std::string typeName() const override { return "Control"; }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;

    // Returns a token for removeAction().
    std::uint64_t addAction(unsigned events, Action action);
    template <class T>
    std::uint64_t addTarget(const std::shared_ptr<T>& target, void (T::*method)(), unsigned events) {
        std::weak_ptr<T> weak = target;
        return addAction(events, [weak, method](Control&) {
            if (auto t = weak.lock()) ((*t).*method)();
        });
    }
    template <class T, class Sender>
    std::uint64_t addTarget(const std::shared_ptr<T>& target, void (T::*method)(Sender&), unsigned events) {
        std::weak_ptr<T> weak = target;
        return addAction(events, [weak, method](Control& sender) {
            auto t = weak.lock();
            auto* typed = dynamic_cast<Sender*>(&sender);
            if (t && typed) ((*t).*method)(*typed);
        });
    }
    void removeAction(std::uint64_t token);
    void removeAllActions(unsigned events = ControlEventAllEvents);
    bool hasActions(unsigned events) const;
    // Runs the actions registered for any of the events, in the order they were added.
    void sendActions(unsigned events);

    void touchesBegan(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

  protected:
    virtual void stateChanged() {}
    bool isOwnTouch(const Touch& touch) const;

  private:
    struct Entry {
        std::uint64_t token;
        unsigned events;
        Action action;
    };
    std::vector<Entry> actions_;
    std::uint64_t nextToken_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
};

}  // namespace uikit
