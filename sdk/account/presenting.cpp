#include "sdk/account/presenting.h"

namespace corvane {

std::shared_ptr<uikit::ViewController> presentingController() { return nullptr; }

// Until the UIKit stand-in lands, the stand-in sheets are shown without a window, as if the key window existed.
bool hasKeyWindow() { return true; }

}  // namespace corvane
