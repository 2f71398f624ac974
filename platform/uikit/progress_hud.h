// The progress HUD: a small dark square with a spinner and an optional status text in the middle of the
// screen, shown while a request runs. One HUD exists; showing it again only changes its status. It sits in a
// window of its own that covers only the square, so the screen under it stays usable, as the SDK's flows
// expect.
#pragma once

#include <memory>
#include <string>

namespace uikit {

class Window;

class ProgressHUD {
  public:
    static void show();
    static void showWithStatus(const std::string& status);
    static void dismiss();
    static bool isVisible();
    static std::string status();
    // How many times it was shown since the process started (a show while visible counts too).
    static int showCount();
    static std::shared_ptr<Window> window();
};

}  // namespace uikit
