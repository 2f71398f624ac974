// GradientFactory: paints a left-to-right gradient under a view's content, for menu entries that ask for one.
// The layer is made a moment later on the main queue, once the view has its final size. Main thread only.
#pragma once

#include "platform/uikit/color.h"
#include "platform/uikit/view.h"

#include <memory>
#include <vector>

namespace corvane {

class GradientFactory {
  public:
    static void applyGradient(const std::shared_ptr<uikit::View>& view,
                              const std::vector<uikit::Color>& colors);
    // Green to blue.
    static void applyDefaultGradient(const std::shared_ptr<uikit::View>& view);

    static constexpr double kDelay = 0.05;
};

}  // namespace corvane
