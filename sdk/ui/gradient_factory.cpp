/*
 * Adds a gradient layer under a view's content after a short delay on the main queue.
 */
#include "sdk/ui/gradient_factory.h"

#include "platform/foundation/run_loop.h"
#include "platform/uikit/button.h"
#include "platform/uikit/layer.h"
#include "sdk/ui/sdk_utils.h"

namespace corvane {

void GradientFactory::applyGradient(const std::shared_ptr<uikit::View>& view,
                                    const std::vector<uikit::Color>& colors) {
    std::weak_ptr<uikit::View> weak = view;
    // The view is held weakly, so a view freed within the delay gets nothing. Its size is read
    // when the block runs.
    platform::dispatchAfter(platform::seconds(kDelay), platform::Queue::mainQueue(), [weak, colors] {
        auto target = weak.lock();
        if (!target) return;
        // Index 0 puts the gradient below the existing layers.
        target->layer().insertSublayer(SDKUtils::gradientLayer(colors, target->bounds().size), 0);
        if (auto button = std::dynamic_pointer_cast<uikit::Button>(target)) {
            // For a button, the image view is raised above the gradient.
            target->bringSubviewToFront(button->imageView());
        }
    });
}

void GradientFactory::applyDefaultGradient(const std::shared_ptr<uikit::View>& view) {
    applyGradient(view, {uikit::Color::rgb255(62, 220, 173), uikit::Color::rgb255(56, 211, 236)});
}

}  // namespace corvane
