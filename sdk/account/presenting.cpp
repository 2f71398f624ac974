/*
 * Reads fresh on each call both the controller to present from, taken from the SDK context, and
 * whether the shared application has a key window.
 */
#include "sdk/account/presenting.h"

#include "platform/uikit/application.h"
#include "platform/uikit/window.h"
#include "sdk/core/sdk_context.h"

namespace corvane {

std::shared_ptr<uikit::ViewController> presentingController() {
    return SDKContext::shared().controller();
}

bool hasKeyWindow() {
    return uikit::Application::shared().keyWindow() != nullptr;
}

}  // namespace corvane
