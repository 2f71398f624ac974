// Responders: the chain along which touches and typed text travel (view → its controller → superview ... →
// window). Views and view controllers are responders; the application keeps the one first responder, the text
// field or text view that receives typed text.
#pragma once

#include "platform/uikit/geometry.h"

#include <memory>
#include <string>

namespace uikit {

class View;
class Window;

// Where a caret move takes the caret in the text being edited.
enum class CaretMove { Back, Forward, Start, End };

// One finger touch as delivered to a responder: where it is, in window coordinates, and which view it hit.
struct Touch {
    Point locationInWindow;
    std::weak_ptr<View> view;
    std::weak_ptr<Window> window;
    int tapCount = 1;
    // The location in the coordinates of a view of the same window.
    Point locationIn(const View& view) const;
};

class Responder : public std::enable_shared_from_this<Responder> {
  public:
    Responder() = default;
    virtual ~Responder() = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    // Touches travel up the chain until a responder handles them; the default passes them on.
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);
    // A vertical swipe (negative dy is upward) travels the same way.
    virtual void swiped(const Touch& touch, double dx, double dy);

    // Text input: only text fields and text views accept it.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    virtual bool insertText(const std::string& text);
    // Text an input method is still composing, shown but not yet inserted; empty ends it.
    virtual bool setMarkedText(const std::string& text);
    virtual bool deleteBackward();
    virtual bool deleteForward();
    virtual bool moveCaret(CaretMove move);
    virtual bool pressReturn();

  protected:
    template <class T>
    std::shared_ptr<T> selfAs() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    template <class T>
    std::shared_ptr<const T> selfAs() const {
        return std::static_pointer_cast<const T>(shared_from_this());
    }
};

}  // namespace uikit
