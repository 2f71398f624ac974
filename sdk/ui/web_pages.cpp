/*
 * Checks an address from outside against the rule for its kind of page, logs a refusal without the
 * address, and then either presents an in-app page on the SDK's host controller or hands the
 * address to the system.
 */
#include "sdk/ui/web_pages.h"

#include "platform/foundation/system_log.h"
#include "platform/net/url_session.h"
#include "platform/uikit/application.h"
#include "platform/uikit/safari_view_controller.h"
#include "sdk/core/sdk_context.h"
#include "sdk/ui/web_page_view_controller.h"

#include <memory>

namespace corvane::ui {
namespace {

bool acceptable(bool ok) {
    // The address itself is not logged: it came from outside and may carry anything.
    if (!ok) platform::systemLog("SDK page not opened: not a usable address");
    return ok;
}

// Payment gets the portrait-only subclass with the status bar hidden; any other style, Browser
// included, gets the plain in-app browser.
std::shared_ptr<uikit::SafariViewController> pageFor(const std::string& url, PageStyle style) {
    if (style == PageStyle::Payment) return std::make_shared<WebPageViewController>(url);
    return std::make_shared<uikit::SafariViewController>(url);
}

}  // namespace

bool openInAppPage(const std::string& url, PageStyle style) {
    if (!acceptable(platform::net::isWebURL(url))) return false;
    auto host = SDKContext::shared().controller();
    if (!host) return false;
    host->presentViewController(pageFor(url, style), true);
    return true;
}

bool openWithSystem(const std::string& url) {
    // The check here is looser than the in-app one, so an address of another scheme can reach the
    // system.
    if (!acceptable(platform::net::isWellFormedURL(url))) return false;
    return uikit::Application::shared().openURL(url);
}

}  // namespace corvane::ui
