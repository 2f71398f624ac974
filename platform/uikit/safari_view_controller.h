// The in-app web page: a controller that shows a URL (the page itself is not loaded on Linux). It records its
// URL and every page that appeared, so tests and the demo can tell what the player was shown; a "Done" button
// dismisses it.
#pragma once

#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view_controller.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uikit {

class SafariViewController : public ViewController {
  public:
    explicit SafariViewController(std::string url);
    std::string typeName() const override { return "SafariViewController"; }

    const std::string& url() const { return url_; }
    // Called after the player tapped "Done" and the page went away.
    std::function<void()> didFinish;

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    // The URLs of the pages that appeared, oldest first.
    static const std::vector<std::string>& shownURLs();

  protected:
    void appearanceStarted() override;

  private:
    std::string url_;
    std::shared_ptr<View> toolbar_;
    std::shared_ptr<Label> addressLabel_;
    std::shared_ptr<Button> doneButton_;
};

}  // namespace uikit
