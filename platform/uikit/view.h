// Views: the retained tree that every panel of the SDK is built from. A view is plain data (frame in points,
// colours, alpha, flags, its layer) plus its children in back-to-front order, so that tests read what is on
// screen from the tree and a renderer can later walk it as it is. Layout passes, hit testing and animated
// properties are driven by the main run loop (see animation.h and application.h).
//
// Everything here runs on the main thread.
#pragma once

#include "platform/uikit/color.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/layer.h"
#include "platform/uikit/responder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uikit {

class ViewController;
class Window;

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right
};

// How a view follows a change of its superview's size.
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1u << 0,
    AutoresizingFlexibleWidth = 1u << 1,
    AutoresizingFlexibleRightMargin = 1u << 2,
    AutoresizingFlexibleTopMargin = 1u << 3,
    AutoresizingFlexibleHeight = 1u << 4,
    AutoresizingFlexibleBottomMargin = 1u << 5,
    AutoresizingFill = AutoresizingFlexibleWidth | AutoresizingFlexibleHeight,
};

class View : public Responder {
  public:
    View();
    explicit View(const Rect& frame);
    ~View() override;

    // The class name a renderer or a tree dump shows ("View", "Button", ...).
    virtual std::string typeName() const { return "View"; }

    // Geometry. The frame is in the superview's coordinates; the bounds' origin is the scroll offset.
    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBoundsOrigin(Point origin);
    Point center() const { return frame_.center(); }
    void setCenter(Point center);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }

    // Look.
    const OptionalColor& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(const OptionalColor& color);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    bool clipsToBounds() const { return layer_->masksToBounds; }
    void setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }
    Layer& layer() const { return *layer_; }
    const std::shared_ptr<Layer>& layerRef() const { return layer_; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    const OptionalColor& tintColor() const { return tintColor_; }
    void setTintColor(const OptionalColor& color) { tintColor_ = color; }

    // Interaction.
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    // A view's own exclusive-touch flag, or the appearance setting of the view class when it has none.
    bool isExclusiveTouch() const;
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
    // The appearance setting "exclusive touch for all views".
    static bool appearanceExclusiveTouch();
    static void setAppearanceExclusiveTouch(bool exclusive);

    // Identity for tests, tools and accessibility.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

    // Hierarchy.
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    // Inserts at an index (0 is the back); an index past the end adds at the front.
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    bool isDescendantOf(const View& ancestor) const;
    std::shared_ptr<View> viewWithTag(int tag);
    // The window at the root of this view's tree, if the root is a window.
    virtual std::shared_ptr<Window> window() const;
    // The controller whose root view this is, if any.
    std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }

    // Layout. A view marked as needing layout is laid out in the next layout pass of its window (scheduled on
    // the main run loop) or when someone calls layoutIfNeeded.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size size) const { return frame_.size; }
    void sizeToFit();

    // Coordinates.
    Point convertPointToView(Point point, const View* view) const;    // null: to the window
    Point convertPointFromView(Point point, const View* view) const;  // null: from the window
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect frameInWindow() const { return convertRectToView(bounds(), nullptr); }

    // Hit testing: the deepest visible, interactive view that contains the point (in this view's
    // coordinates).
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;

    // Resigns the first responder if it is this view or inside it.
    bool endEditing(bool force);

    // The values on screen at this moment of the run loop's clock, while an animation moves them.
    Rect presentationFrame() const;
    double presentationAlpha() const;
    OptionalColor presentationBackgroundColor() const;

    std::shared_ptr<Responder> nextResponder() const override;

  protected:
    // Called after the view joined or left a window's tree (window() tells which).
    virtual void didMoveToWindow() {}
    virtual void didMoveToSuperview() {}
    std::shared_ptr<View> selfView() { return selfAs<View>(); }

  private:
    friend class ViewController;
    friend class Animator;
    void attachSubview(const std::shared_ptr<View>& view, std::size_t index);
    void detachFromSuperview();
    void propagateWindowChange(const std::shared_ptr<Window>& before, const std::shared_ptr<Window>& after);
    void resizeSubviews(Size oldSize);
    void runLayoutPass();

    Rect frame_;
    Point boundsOrigin_;
    unsigned autoresizingMask_ = AutoresizingNone;
    OptionalColor backgroundColor_;
    double alpha_ = 1;
    bool hidden_ = false;
    bool userInteractionEnabled_ = true;
    std::optional<bool> exclusiveTouch_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    OptionalColor tintColor_;
    int tag_ = 0;
    std::string accessibilityIdentifier_;
    std::string accessibilityLabel_;
    bool needsLayout_ = true;
    std::shared_ptr<Layer> layer_;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<ViewController> controller_;
};

using ViewRef = std::shared_ptr<View>;

}  // namespace uikit
