// ProgressToast: the short messages that tell the player that something worked or failed — a 2-second banner
// at the top of the screen titled with the localized "提示". The account and purchase flows call
// showMessage() from wherever their answer arrives; it is the one entry of the panel machinery that may be
// called off the main thread.
#pragma once

#include "platform/uikit/toast_view.h"

#include <memory>
#include <string>

namespace corvane {

class ProgressToast {
  public:
    // Kinds (the argument named isSuccess): 0 plain, 1 success, 2 error, 3 warning, 4 info; any other value
    // keeps the toast view's default style. The SDK itself passes 1 and 2.
    static void showMessage(const std::string& message, long isSuccess);
    // The preferred message when it is non-empty, else the fallback, as an error.
    static void showErrorMsg(const std::string& message, const std::string& fallback);

    // Builds the toast and shows it at once (initWithTitle:Message:isSuccess:).
    ProgressToast(const std::string& title, const std::string& message, long isSuccess);
    // Shows the built toast (the arguments are not used).
    void show1ClickWithTitle(const std::string& title, const std::string& message);

    static constexpr double kDuration = 2;

    std::shared_ptr<uikit::ToastView> toast;
    std::shared_ptr<uikit::ToastView> customCentreToast;  // never set by the SDK
};

}  // namespace corvane
