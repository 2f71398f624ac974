// Where the sign-in sheets and share dialogs are shown from: the root view controller of the app's key
// window. Used by the Google, Apple and Facebook adapters.
#pragma once

#include <memory>

namespace uikit {
class ViewController;
}

namespace corvane {

// The key window's root controller; null while the app has no key window.
std::shared_ptr<uikit::ViewController> presentingController();

// True when there is a key window to present a system sheet over.
bool hasKeyWindow();

}  // namespace corvane
