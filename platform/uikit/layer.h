// Layers: the drawing properties a view carries beside its frame (corner radius, border, clipping) and the
// extra layers put under or over its content, such as the left-to-right gradients of the user-center rows. A
// view owns one layer; a renderer draws the layer's sublayers in order, below the view's subviews.
#pragma once

#include "platform/uikit/color.h"
#include "platform/uikit/geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace uikit {

class Layer : public std::enable_shared_from_this<Layer> {
  public:
    Layer() = default;
    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // What kind of layer this is, for a renderer walking the tree ("layer", "gradient").
    virtual std::string kind() const { return "layer"; }

    Rect frame;  // in the coordinates of the owning view (for a view's own layer: unused, the view's bounds
                 // rule)
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    bool masksToBounds = false;
    OptionalColor backgroundColor;  // for sublayers; a view's own background lives on the view
    double opacity = 1;
    bool hidden = false;

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }

    void addSublayer(const std::shared_ptr<Layer>& layer);
    // Inserts at an index (0 is the bottom); an index past the end appends.
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    void removeFromSuperlayer();

  private:
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
};

class GradientLayer : public Layer {
  public:
    std::string kind() const override { return "gradient"; }

    std::vector<Color> colors;
    std::vector<double> locations;  // 0...1, one per colour; empty spreads the colours evenly
    Point startPoint{0.5, 0};       // unit coordinates of the layer's bounds
    Point endPoint{0.5, 1};
};

}  // namespace uikit
