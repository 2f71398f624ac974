// WebPageViewController: the in-app browser page of the web payment flow — a portrait-only page that does not
// rotate and hides the status bar, presented modally on the SDK's host controller.
#pragma once

#include "platform/uikit/safari_view_controller.h"

#include <string>

namespace corvane {

class WebPageViewController : public uikit::SafariViewController {
  public:
    explicit WebPageViewController(std::string url) : uikit::SafariViewController(std::move(url)) {}
    std::string typeName() const override { return "WebPageViewController"; }

    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override {
        return uikit::InterfaceOrientationMaskPortrait;
    }
    uikit::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return uikit::InterfaceOrientation::Portrait;
    }
    bool prefersStatusBarHidden() const override { return true; }
};

}  // namespace corvane
